// The map as a vector picture: an SVG document of a given pixel size. It stands where a picture
// of drawing commands is asked for (Save image, Copy metafile, automation); the clipboard gets it
// with a PNG rendering beside it for programs that take no SVG.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <string>

namespace tarvik {

class TMetafile {
public:
    TMetafile(int Width, int Height) : FSize(Width, Height) {}
    int Width() const { return FSize.width(); }
    int Height() const { return FSize.height(); }
    QByteArray& Data() { return FData; }
    const QByteArray& Data() const { return FData; }
    // Raises EFCreateError when the file cannot be written.
    void SaveToFile(const std::string& FileName) const;
    // The picture drawn on white at its own size.
    QImage Render() const;
    // Places the SVG ("image/svg+xml") and its rendering on the clipboard.
    void CopyToClipboard() const;

private:
    QSize FSize;
    QByteArray FData;
};

// Writes Image as a PNG of 8-bit RGB, compression level 9 and Adam7 interlacing; raises
// EFCreateError naming the file when it cannot be written.
void SaveInterlacedPng(const QImage& Image, const std::string& FileName);

}  // namespace tarvik
