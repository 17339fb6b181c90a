#include "styles/Tiles.h"

#include "imaging/Picture.h"
#include "styles/Caption.h"
#include "styles/Fitting.h"

namespace styles {

namespace {

// Process-wide and never reset: a new show window carries on where the last one stopped.
constexpr TilesCursors kInitialCursors{2, -1, 0, 0};
TilesCursors cursors = kInitialCursors;

constexpr int kTilesEffect = 5000;
constexpr EffectValues kTilesEffectValues{10, 10};

platform::Rect CellRect(const ShowFrame& frame, int column, int row) {
  const int left = frame.layout.gridLeft;
  return {frame.tileWidth * column + left, frame.tileHeight * row,
          frame.tileWidth * (column + 1) + left, frame.tileHeight * (row + 1)};
}

// Picks the picture of this step from the current window of three. The choice stands whether
// or not the picture then loads.
int NextTilePicture(int count) {
  if (cursors.tileGroupEnd >= count) {
    cursors.tileGroupEnd = 2;
    cursors.tilePicture = -1;
    ++cursors.round;
  }
  ++cursors.tilePicture;
  if (cursors.tilePicture > cursors.tileGroupEnd) cursors.tilePicture = cursors.tileGroupEnd - 2;
  return cursors.tilePicture;
}

// Moves to the cell the next step paints; the frame after a full grid erases the whole screen.
void AdvanceCell(const ShowFrame& frame) {
  if (++cursors.tileColumn > frame.tileColumns - 1) {
    cursors.tileColumn = 0;
    ++cursors.tileRow;
  }
  if (cursors.tileRow > frame.tileRows - 1) {
    cursors.tileRow = 0;
    cursors.tileGroupEnd += 3;
    *frame.invalidRect = {0, 0, frame.areaWidth + frame.layout.leftStrip,
                          frame.areaHeight + frame.layout.bottomStrip};
  } else {
    *frame.invalidRect = CellRect(frame, cursors.tileColumn, cursors.tileRow);
  }
}

}  // namespace

TilesCursors GetTilesCursors() { return cursors; }

void ResetTilesCursorsForTest() { cursors = kInitialCursors; }

void SetTilesStartPicture(int first) {
  cursors.tileGroupEnd = first + 2;
  cursors.tilePicture = first - 1;
}

void PaintTiles(const ShowFrame& frame, platform::DC& dc) {
  const int count = int(frame.pictures->size());
  const int index = NextTilePicture(count);
  // The cursors outlive any one picture list; an index outside this one is never read.
  if (index < 0 || index >= count) return;
  const std::string& path = DeckPath(frame, cursors.round, size_t(index));

  imaging::Picture picture;
  int loaded = LoadPicture(picture, path);
  if (!IsUsablePicture(loaded, picture)) return;
  // Always fitted, so a picture smaller than the cell grows to meet its width or height.
  FittedSize fit =
      FitIntoBox(picture.GetWidth(), picture.GetHeight(), frame.tileWidth, frame.tileHeight);
  // A fit with a zero side, or data that does not decode: the cell waits for the next picture,
  // as for any picture that cannot be shown.
  if (!picture.Size(fit.width, fit.height)) return;
  platform::Rect cell = CellRect(frame, cursors.tileColumn, cursors.tileRow);
  picture.SetDstRect({cell.left, cell.top, cell.left + fit.width, cell.top + fit.height});
  PaintWithEffect(dc, picture, path, kTilesEffect, kTilesEffectValues);
  (void)DrawCaption(frame, dc, picture.GetDstRect(), path, picture.Info());
  AdvanceCell(frame);
}

}  // namespace styles
