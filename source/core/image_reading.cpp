// The reading of one capsule image piece by piece: its scan and its first bytes.
#include "image_reading.h"

#include <cstring>

void startImageReading(ImageReading* reading, bool toTheEnd)
{
    *reading = ImageReading{};
    startPieceScan(&reading->scan);
    reading->toTheEnd = toTheEnd;
}

bool takeImagePiece(const unsigned char* bytes, std::size_t size, void* context)
{
    auto* reading = static_cast<ImageReading*>(context);
    if (reading->size < imageHeadSize) {
        const std::size_t wanted = imageHeadSize - reading->size;
        std::memcpy(reading->head + reading->size, bytes, size < wanted ? size : wanted);
    }
    reading->size += size;
    scanPiece(&reading->scan, bytes, size);
    return reading->toTheEnd || !isPieceScanDone(reading->scan);
}

ImageLayout imageLayoutOf(const ImageReading& reading)
{
    return finishPieceScan(reading.scan);
}

FileStart imageStartOf(const ImageReading& reading)
{
    // An image stopped once its name was found is never empty: its start is all that lookAtStart reads.
    return lookAtStart(reading.head, reading.size < imageHeadSize ? reading.size : imageHeadSize);
}
