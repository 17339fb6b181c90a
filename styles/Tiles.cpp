#include "styles/Tiles.h"

#include "imaging/DecodeAhead.h"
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
int NextTilePicture(TilesCursors& c, int count) {
  if (c.tileGroupEnd >= count) {
    c.tileGroupEnd = 2;
    c.tilePicture = -1;
    ++c.round;
  }
  ++c.tilePicture;
  if (c.tilePicture > c.tileGroupEnd) c.tilePicture = c.tileGroupEnd - 2;
  return c.tilePicture;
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
  const int index = NextTilePicture(cursors, count);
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
  // The next cell's picture, chosen as the next step will choose it, decodes meanwhile.
  TilesCursors ahead = cursors;
  const int next = NextTilePicture(ahead, count);
  if (next < 0 || next >= count) return;
  const int cellWidth = frame.tileWidth, cellHeight = frame.tileHeight;
  imaging::DecodeAhead(
      frame.pictures, DeckPath(frame, ahead.round, size_t(next)),
      [cellWidth, cellHeight](int w, int h) {
        const FittedSize fit = FitIntoBox(w, h, cellWidth, cellHeight);
        return imaging::AheadNeed{fit.width, fit.height, false};
      },
      path);
}

}  // namespace styles
