/*
 * Draws the page of instructions from a table of placed lines, waits for the C key and hands over
 * to the speed choice.
 */
#include "setup/directions.h"

#include "frame/waits.h"
#include "setup/placed_text.h"

namespace setup {

namespace {

// The heading is set in by blanks in its own text, while its column stays 1 like the lines below.
constexpr PlacedText directionLines[] = {
    {1, 1, "        DIRECTIONS:"},
    {3, 1, "LOOK AT THE SENTENCE AT THE TOP."},
    {5, 1, "LOOK AT THE TWO ANSWERS BELOW."},
    {7, 1, "USE [Q] TO CHOOSE THE TOP ANSWER, AND"},
    {9, 1, "USE [S] TO CHOOSE THE BOTTOM ANSWER."},
    {11, 1, "USE [P] TO PAUSE THE EXERCISE."},
    {13, 1, "PRESS [ENTER] TO MAKE YOUR CHOICE FINAL."},
    {19, 2, "PRESS C TO CONTINUE."},
};

}  // namespace

frame::Screen directions(frame::Lesson& lesson) {
  lesson.console.clearScreen();
  for (const PlacedText& line : directionLines) printLine(lesson, line);
  frame::waitForKey(lesson, {console::Keystroke::of('C')});
  return frame::Screen::speedChoice;
}

}  // namespace setup
