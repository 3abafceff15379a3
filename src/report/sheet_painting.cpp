/*
 * Supplies the fonts and the measuring and drawing steps from which printed sheets are laid out.
 * textHeight and drawText both wrap at words from the top of the rectangle, so a height measured
 * for a font and width on a device fits the text later drawn there.
 */
#include "report/sheet_painting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

namespace ppkop::sheet {

Fonts fonts() {
    Fonts f;
    QFont base(QStringLiteral("DejaVu Sans"));
    base.setStyleHint(QFont::SansSerif);
    // No ligatures: a file name or a caption copied from a PDF reads as it was written.
    base.setStyleStrategy(QFont::PreferNoShaping);
    base.setPointSizeF(8);
    f.body = base;
    f.bold = base;
    f.bold.setBold(true);
    // Heading and title start as copies of the bold font, so they keep its weight, style hint and
    // strategy.
    f.heading = f.bold;
    f.heading.setPointSizeF(9.5);
    f.title = f.bold;
    f.title.setPointSizeF(13);
    f.small = base;
    f.small.setPointSizeF(7);
    f.mono = QFont(QStringLiteral("DejaVu Sans Mono"));
    f.mono.setStyleHint(QFont::Monospace);
    f.mono.setStyleStrategy(QFont::PreferNoShaping);
    f.mono.setPointSizeF(8.5);
    f.monoBold = f.mono;
    f.monoBold.setBold(true);
    return f;
}

double textHeight(QPaintDevice& device, const QFont& font, const QString& text, double width) {
    // The height of 1e6 is there to be out of reach, so only the width limits the wrapping.
    return QFontMetricsF(font, &device)
        .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text)
        .height();
}

void drawText(QPainter* painter, const QFont& font, const QRectF& rect, const QString& text, int flags,
              const QColor& colour) {
    if (painter) {
        painter->setPen(colour);
        painter->setFont(font);
        painter->drawText(rect, flags | Qt::TextWordWrap | Qt::AlignTop, text);
    }
}

// The line is centred on `y`: a thickness of 4 at 100 covers 98 to 102.
void drawRule(QPainter* painter, double y, double width, double thickness) {
    if (painter) {
        painter->setPen(QPen(Qt::black, thickness));
        painter->drawLine(QPointF(0, y), QPointF(width, y));
    }
}

} // namespace ppkop::sheet
