// Reading the images of an .ico file without Qt's image plugins.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace rt::qt {

// The images of an icon file whose entries are all 32-bit images (with
// alpha) or embedded PNG images, in file order. Empty when the
// data are not such a file, or any entry is damaged or of another depth:
// the caller then leaves the file to Qt's reader.
QList<QImage> read_ico(const QByteArray& data);

}  // namespace rt::qt
