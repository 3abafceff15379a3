#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

// The text of a PDF file as poppler's pdftotext reads it, empty when it cannot.
inline QString pdfText(const QString& pdf) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (program.isEmpty()) {
        qWarning("pdftotext is missing: install poppler-utils");
        return {};
    }
    QProcess p;
    p.start(program, {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}
