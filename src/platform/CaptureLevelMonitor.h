#pragma once
// One lasting connection to the sound server that follows the capture sources. Being written.
