#pragma once

#include <QString>
#include <QStringList>

// Checks of the user guide's Markdown pages, as "file:line: what" lines, one for each fault found.

// Every relative link leads to a page of the guide (and to an anchor the help window finds there),
// every image is a file inside the guide's folder, and the contents page lists every page.
QStringList brokenGuideReferences(const QString& guideFolder);

// The program's texts: every string literal of the text headers (*_texts.h) under `sourceFolder`,
// adjacent literals joined.
QStringList programTexts(const QString& sourceFolder);

// Every «quotation» of the guide that is none of `texts` nor part of one (%1 to %9 in a text stand for
// anything).
QStringList unknownQuotations(const QString& guideFolder, const QStringList& texts);
