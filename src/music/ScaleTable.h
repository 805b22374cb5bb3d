#pragma once
// The scale training's tables. Being written.
