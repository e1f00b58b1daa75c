// PNG files of one colour made without an image library: a few kilobytes
// that claim as many pixels as asked (the picture bombs of hostile servers),
// written row by row so a 5600 x 5600 picture never exists in memory here.
#pragma once

#include <string>

// A valid 8-bit RGBA PNG of width x height pixels, all of one colour.
std::string SolidPng(int width, int height);
// Only the signature and a header chunk claiming width x height: enough for
// a reader to learn the size, no pixel data at all.
std::string PngHeaderOnly(int width, int height);
