#pragma once
// Tiles: a grid of 4 x 3 cells filled one cell per frame, each cell showing a whole picture in
// its top-left corner. The twelve cells of one grid show three consecutive pictures in turn;
// after a full grid the next frame clears the screen and the next three pictures follow.

#include <cstdint>
#include "platform/DC.h"
#include "styles/ShowFrame.h"

namespace styles {

// Paints the next cell and leaves in invalidRect what the next frame erases: the cell after it,
// or the whole screen once the grid is full. A picture that does not load costs the frame and
// leaves the cell and invalidRect as they were.
void PaintTiles(const ShowFrame& frame, platform::DC& dc);

// The style's process-wide cursors, as read by tests.
struct TilesCursors {
  int tileGroupEnd = 0;
  int tilePicture = 0;
  int tileColumn = 0;
  int tileRow = 0;
  // Passes through the list so far: the deck orders each round anew (settings/PictureDeck.h).
  uint64_t round = 0;
};
TilesCursors GetTilesCursors();

// For tests only: puts the cursors back to the values a new process starts with.
void ResetTilesCursorsForTest();

// Makes the next grid begin with picture first (one show of several starts elsewhere).
void SetTilesStartPicture(int first);

}  // namespace styles
