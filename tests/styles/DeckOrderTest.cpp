// The styles take their pictures in the deck's order: with a shuffled deck every picture comes
// once per round, Random slides included.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "settings/PictureDeck.h"
#include "styles/Kaleidoscope.h"
#include "styles/SlideShow.h"
#include "tests/styles/StepFixture.h"

namespace {

class DeckOrderTest : public steptest::StepFixture {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    styles::ResetSlideRoundsForTest();
    styles::ResetKaleidoscopeCursorsForTest();
    SetScreen(800, 600);
    // Pictures that fill the area, so that Random slides' position never matters.
    for (platform::Color c : colours) AddPicture(frame.areaWidth, frame.areaHeight, c);
    deck.Start(pictures, settings::PictureOrder::Shuffled, 1234);
    frame.deck = &deck;
  }
  platform::Color Centre() const { return At(45 + frame.areaWidth / 2, frame.areaHeight / 2); }
  // The rounds of shown colours, each checked to hold every picture once.
  void ExpectRounds(const std::vector<platform::Color>& shown) {
    std::set<std::vector<platform::Color>> orders;
    for (size_t r = 0; r + colours.size() <= shown.size(); r += colours.size()) {
      std::vector<platform::Color> round(shown.begin() + long(r),
                                         shown.begin() + long(r + colours.size()));
      orders.insert(round);
      std::sort(round.begin(), round.end());
      std::vector<platform::Color> all = colours;
      std::sort(all.begin(), all.end());
      EXPECT_EQ(round, all) << "round from frame " << r;
    }
    EXPECT_GT(orders.size(), 1u) << "the rounds come in new orders";
    for (size_t i = 1; i < shown.size(); ++i)
      EXPECT_NE(shown[i], shown[i - 1]) << "the same picture twice in a row at frame " << i;
  }
  const std::vector<platform::Color> colours = {steptest::kColours[0], steptest::kColours[1],
                                                steptest::kColours[2], steptest::kColours[3],
                                                steptest::kColours[4]};
  settings::PictureDeck deck;
};

TEST_F(DeckOrderTest, SlideShowWalksEachShuffledRound) {
  std::vector<platform::Color> shown;
  // The frame counter starts at 1 and goes round: 1, 2, 3, 4, 0, 1, ...
  for (int frameNumber = 1; frameNumber <= 20; ++frameNumber) {
    styles::PaintSlideShow(frame, *dc, frameNumber % 5);
    shown.push_back(Centre());
  }
  ExpectRounds(shown);
}

TEST_F(DeckOrderTest, RandomSlidesDrawFromTheShuffledDeck) {
  std::vector<platform::Color> shown;
  for (int i = 0; i < 20; ++i) {
    styles::PaintRandomSlides(frame, *dc);
    shown.push_back(Centre());
  }
  ExpectRounds(shown);
}

TEST_F(DeckOrderTest, KaleidoscopeBuildsEachFigureFromTheNextPictureOfTheDeck) {
  std::vector<platform::Color> shown;
  for (int figure = 0; figure < 15; ++figure) {
    for (int q = 0; q < 4; ++q) styles::PaintKaleidoscope(frame, *dc);
    shown.push_back(At(45 + frame.areaWidth / 2 - 30, frame.areaHeight / 2 - 30));
  }
  ExpectRounds(shown);
}

}  // namespace
