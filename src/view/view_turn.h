#pragma once
// The view's own turns and flips of a picture, as EXIF orientation codes (1 upright, 2 mirrored,
// 3 half a turn, 4 upside down mirrored, 5 transposed, 6 a quarter clockwise, 7 transverse,
// 8 a quarter anticlockwise): what the file says is applied by the readers, these only to what
// is shown, never written. Pure functions, any thread.

enum class TOVViewTurn { RotateRight = 6, RotateLeft = 8, FlipHorizontal = 2, FlipVertical = 4 };

// The one orientation that does first, then then (both EXIF codes; 1 for a code out of range).
int ComposeOrientations(int first, int then);
