#pragma once
// The shapes of the reveal effects: which part of a width x height picture each step uncovers.

#include "effects/Transition.h"

namespace imaging {

enum class Edge { Left, Right, Top, Bottom };
enum class Axis { Horizontal, Vertical };

RevealStep Wipe(int width, int height, Edge from);
RevealStep BoxOut(int width, int height);
RevealStep BoxIn(int width, int height);
// Opens from the middle line outward: Axis::Vertical splits along a vertical line.
RevealStep Split(int width, int height, Axis line);
RevealStep Cross(int width, int height);
RevealStep Blinds(int width, int height, Axis slats);
RevealStep Checkerboard(int width, int height);
RevealStep BlockDissolve(int width, int height);
RevealStep CircleOut(int width, int height);
RevealStep CircleIn(int width, int height);
RevealStep DiamondOut(int width, int height);
RevealStep DiagonalWipe(int width, int height);

}  // namespace imaging
