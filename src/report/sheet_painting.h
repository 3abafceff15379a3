#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPaintDevice;
class QPainter;

// What every sheet the program prints shares, so that they look alike: the fonts (DejaVu, without
// shaping, so that text copied out of a PDF reads as it was written), the measuring of wrapped text on
// the device, and the drawing of text and rules. Sheets are laid out in millimetres turned into the
// device's pixels, so a preview at screen resolution and a printer at 1200 dpi get the same sheet.
namespace ppkop::sheet {

struct Fonts {
    QFont title, body, bold, heading, small, mono, monoBold;
};
Fonts fonts();

// The height of `text` wrapped at `width` on `device`.
double textHeight(QPaintDevice& device, const QFont& font, const QString& text, double width);
// Draws wrapped text from the rectangle's top; nothing without a painter (a layout pass that only
// measures).
void drawText(QPainter* painter, const QFont& font, const QRectF& rect, const QString& text,
              int flags = Qt::AlignLeft, const QColor& colour = Qt::black);
// A horizontal rule across `width` at `y`, `thickness` wide in pixels.
void drawRule(QPainter* painter, double y, double width, double thickness);

} // namespace ppkop::sheet
