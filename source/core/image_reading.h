// The reading of one capsule image as its pieces arrive, which every front end's load hands its pieces to: the
// scan that goes on across them, and how the image begins.
#pragma once

#include "capsule_scan.h"
#include "file_report.h"

#include <cstddef>

// How many of an image's first bytes tell how it begins (lookAtStart).
constexpr std::size_t imageHeadSize = 8;

struct ImageReading {
    PieceScan scan;
    unsigned char head[imageHeadSize];  // the image's first bytes, as far as they have arrived
    std::size_t size;                   // how many bytes have arrived
    bool toTheEnd;                      // whether every byte is wanted even once the scan's answer is known
};

// Starts reading an image; toTheEnd where the front end must count every byte (the page, which tells a file longer
// than its size by a piece after the last), else the reading wants no more bytes once the scan's answer is known.
void startImageReading(ImageReading* reading, bool toTheEnd);

// The reading's TakePiece: goes on with the next piece of the image at context, an ImageReading.
bool takeImagePiece(const unsigned char* bytes, std::size_t size, void* context);

// What the scan of the pieces found, as scanCapImage finds it in the whole image.
ImageLayout imageLayoutOf(const ImageReading& reading);

// How the image begins, as lookAtStart says it of the whole image.
FileStart imageStartOf(const ImageReading& reading);
