#pragma once
// The timer's count-down indicator. Being written.
