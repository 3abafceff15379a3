/*
 * Builds a font from an ordered family list, with a typewriter hint and the fixed-pitch flag for
 * when neither family matches.
 */
#include "ui/fixed_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace ppkop {

QFont fixedPitchFont() {
    QFont font;
    QStringList families;
    families << QStringLiteral("Courier New") << QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    font.setFamilies(families);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace ppkop
