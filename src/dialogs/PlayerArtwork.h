#pragma once
// The player's button pictures. Being written.
