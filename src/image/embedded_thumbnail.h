#pragma once
// When a picture's embedded thumbnail may stand in for the picture in a box: it must reach the
// size the picture takes in the box (fitted, never enlarged) in one side at least, else the
// thumbnail would be blown up. Shared by the thumbnail engine (JPEG EXIF thumbnails) and the
// readers that choose among several embedded thumbnails. Pure function, any thread.

// Sizes are those of the upright pictures (a turned picture's own size is taken either way round).
// A thumbnail of another shape than the picture (padded with bars) never covers it.
bool EmbeddedThumbnailCovers(int thumbWidth, int thumbHeight, int width, int height, int boxWidth, int boxHeight);
