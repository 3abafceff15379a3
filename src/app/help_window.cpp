/*
 * Shows a folder of Markdown pages in a window with a contents list, history buttons and a text
 * search. The constructor builds the widgets and then reads the index page, whose links decide
 * which pages become sections; links, contents rows and search results are checked against or
 * taken from that list. They change the page through showSection, while Back and Forward use the
 * browser's own history. Either way the browser's sourceChanged signal follows, and it brings the
 * contents row and the search marks into step with the page. Without a folder the section list
 * stays empty and the window shows only a notice.
 */
#include "app/help_window.h"

#include "app/help_texts.h"
#include "ui/close_keys.h"
#include "ui/mnemonics.h"
#include "ui/screen_fit.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ppkop {

namespace {

// A picture wider than the text is shown at the text's width, so that a page never scrolls sideways:
// each time a page is shown and each time the pane's width changes, every picture of the page gets the
// width it can have (its own, or the pane's when that is less). The picture itself stays as loaded.
class GuideBrowser : public QTextBrowser {
public:
    explicit GuideBrowser(QWidget* parent) : QTextBrowser(parent) {
        // A newly loaded page needs its pictures fitted even if the pane keeps its size, so a
        // resize event alone would not be enough.
        connect(this, &QTextBrowser::sourceChanged, this, [this] { fitPictures(); });
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextBrowser::resizeEvent(event);
        // The height has no part in the fitting. New picture sizes can make the vertical scroll
        // bar come or go, which changes the width and leads back here; the round ends when
        // fitPictures finds nothing to change.
        if (event->size().width() != event->oldSize().width()) {
            fitPictures();
        }
    }

private:
    // Gives the picture's own size, in whichever of the three forms the document holds it. A
    // picture that is missing or cannot be decoded gives an empty size, and fitPictures leaves it
    // alone.
    QSize pictureSize(const QString& name) {
        const QVariant resource = document()->resource(QTextDocument::ImageResource, QUrl(name));
        QImage image;
        if (resource.typeId() == QMetaType::QImage) {
            image = resource.value<QImage>();
        } else if (resource.typeId() == QMetaType::QPixmap) {
            return resource.value<QPixmap>().size();
        } else if (resource.typeId() == QMetaType::QByteArray) {
            image.loadFromData(resource.toByteArray());
        }
        return image.size();
    }

    void fitPictures() {
        // The margins on both sides and 8 spare pixels are taken off. With a viewport of 740 and a
        // margin of 4 the room is 724: a picture of 900 by 450 is shown at 724 by 362, one of 300
        // by 200 keeps its size.
        const int room = viewport()->width() - 2 * static_cast<int>(document()->documentMargin()) - 8;
        if (room <= 0) {
            return;
        }
        // The pictures are collected first and changed afterwards, because changing a format can
        // split or join fragments under a running iterator. The positions stay good, since a
        // format change adds and removes no characters.
        QList<QPair<QTextFragment, QTextImageFormat>> pictures;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextImageFormat format = it.fragment().charFormat().toImageFormat();
                if (format.isValid()) {
                    pictures.append({it.fragment(), format});
                }
            }
        }
        for (auto& [fragment, format] : pictures) {
            const QSize own = pictureSize(format.name());
            if (own.isEmpty()) {
                continue;
            }
            const int width = std::min(own.width(), room);
            // A picture with no width set reads as 0 and so is always given one. Skipping those
            // already right avoids a needless new layout.
            if (qRound(format.width()) == width) {
                continue;
            }
            // Both sides are worked out from the picture's own size, not from the size last shown,
            // so it grows back without loss of proportion when the pane is widened.
            format.setWidth(width);
            format.setHeight(static_cast<double>(own.height()) * width / own.width());
            QTextCursor cursor(document());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
};

// A guide page is small: anything bigger is not one, and is not read whole.
constexpr qint64 MaxPageBytes = 1 << 20;

// Gives an empty string for a path that is missing, is a folder or cannot be opened; loadSections
// takes that as no page. A longer file is cut at MaxPageBytes.
QString readPage(const QString& path) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.read(MaxPageBytes));
}

// Takes the first top-level heading: "# Порты  " gives "Порты", while "## Порты" does not match,
// as a space must follow the first "#". Without a heading the result is empty and the file name
// serves as the title.
QString titleOf(const QString& markdown) {
    static const QRegularExpression heading(QStringLiteral("^# +(.+?)\\s*$"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = heading.match(markdown);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

// The order is the preference: findGuideFolder takes the installed guide before the one in the
// source folder.
QStringList guideFolders() {
    return {QString::fromUtf8(PPKOP_GUIDE_INSTALLED_DIR), QString::fromUtf8(PPKOP_GUIDE_SOURCE_DIR)};
}

// A folder counts only if it holds the index page, since loadSections finds all other pages
// through it. An empty result tells HelpWindow that there is no guide.
QString findGuideFolder(const QStringList& folders) {
    for (const QString& folder : folders) {
        if (QFileInfo(QDir(folder).filePath(QLatin1String(HelpWindow::IndexFile))).isFile()) {
            return folder;
        }
    }
    return {};
}

// An empty folder means that no guide was found, and looked is then listed in the notice. The
// signals are connected before that early return, so the handlers have to cope with an empty
// section list.
HelpWindow::HelpWindow(const QString& folder, const QStringList& looked, QWidget* parent)
    : QWidget(parent, Qt::Window), folder_(folder) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(texts::GuideTitle);
    fitWhenShown(this, QSize(1000, 720));
    closeWithKeys(this);

    Back = new QToolButton(this);
    Back->setObjectName(QStringLiteral("Back"));
    Back->setArrowType(Qt::LeftArrow);
    Back->setToolTip(texts::GuideBack);
    Back->setAccessibleName(texts::GuideBack);
    Back->setEnabled(false);
    Forward = new QToolButton(this);
    Forward->setObjectName(QStringLiteral("Forward"));
    Forward->setArrowType(Qt::RightArrow);
    Forward->setToolTip(texts::GuideForward);
    Forward->setAccessibleName(texts::GuideForward);
    Forward->setEnabled(false);
    Search = new QLineEdit(this);
    Search->setObjectName(QStringLiteral("Search"));
    Search->setPlaceholderText(texts::GuideSearchPlaceholder);
    Search->setAccessibleName(texts::GuideSearchPlaceholder);
    Search->setClearButtonEnabled(true);

    Contents = new QListWidget(this);
    Contents->setObjectName(QStringLiteral("Contents"));
    Contents->setAccessibleName(texts::GuideContents);
    FoundLabel = new QLabel(texts::GuideFoundIn, this);
    Found = new QListWidget(this);
    Found->setObjectName(QStringLiteral("Found"));
    Found->setAccessibleName(texts::GuideFoundIn);
    FoundLabel->setBuddy(Found);
    FoundLabel->hide();
    Found->hide();

    Text = new GuideBrowser(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setAccessibleName(texts::GuideTitle);
    // Links are followed here, by the guide's own rules, never by the browser's.
    Text->setOpenLinks(false);
    Text->setOpenExternalLinks(false);

    auto* top = new QHBoxLayout;
    top->addWidget(Back);
    top->addWidget(Forward);
    top->addWidget(Search, 1);
    auto* side = new QWidget(this);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->addWidget(Contents, 2);
    sideColumn->addWidget(FoundLabel);
    sideColumn->addWidget(Found, 1);
    auto* split = new QSplitter(this);
    split->addWidget(side);
    split->addWidget(Text);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 740});
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(split, 1);

    // History moves bypass showSection, so whatever must happen on each page change belongs in
    // sourceChanged.
    connect(Back, &QToolButton::clicked, Text, &QTextBrowser::backward);
    connect(Forward, &QToolButton::clicked, Text, &QTextBrowser::forward);
    connect(Text, &QTextBrowser::backwardAvailable, Back, &QToolButton::setEnabled);
    connect(Text, &QTextBrowser::forwardAvailable, Forward, &QToolButton::setEnabled);
    connect(Text, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    connect(Text, &QTextBrowser::sourceChanged, this, &HelpWindow::sourceChanged);
    // The row also moves when sourceChanged follows a page, not only by the user's choice. A
    // section already on show is not set again, and row -1, meaning no current row, is ignored.
    connect(Contents, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < sections_.size() && sections_[row].file != currentSection()) {
            showSection(sections_[row].file);
        }
    });
    connect(Search, &QLineEdit::textChanged, this, &HelpWindow::searchChanged);
    connect(Search, &QLineEdit::returnPressed, this, &HelpWindow::findNext);
    connect(Found, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        showSection(item->data(Qt::UserRole).toString());
        // The section may already be on show with the cursor somewhere in its middle; the search
        // has to begin at the top to select the first occurrence.
        Text->moveCursor(QTextCursor::Start);
        Text->find(Search->text());
    });

    if (folder_.isEmpty()) {
        Text->setPlainText(texts::GuideMissing.arg(looked.join(QLatin1Char('\n'))));
        return;
    }
    loadSections();
    // The contents as wide as their longest title.
    const int contentsWidth = Contents->sizeHintForColumn(0) + 2 * Contents->frameWidth() + 8;
    // The text pane asks for at least 400 pixels, however wide the longest title makes the
    // contents.
    split->setSizes({contentsWidth, std::max(width() - contentsWidth, 400)});
    keepMnemonics(this);
}

// Puts the index first and then the pages it links to, in the order of their first mention. Each
// section is appended together with its Contents row, so a row number is also an index into
// sections_; sorting or filtering one alone would break that.
void HelpWindow::loadSections() {
    const QDir dir(folder_);
    const QString index = readPage(dir.filePath(QLatin1String(IndexFile)));
    QStringList files{QLatin1String(IndexFile)};
    // From "[Порты](ports.md#com)" this captures "ports.md" and drops the anchor. A slash is not
    // allowed in the name, so web addresses and pages in other folders are never taken as
    // sections.
    static const QRegularExpression link(QStringLiteral("\\]\\(([^()#\\s/]+\\.md)(#[^)]*)?\\)"));
    for (auto it = link.globalMatch(index); it.hasNext();) {
        const QString file = it.next().captured(1);
        if (!files.contains(file)) {
            files.append(file);
        }
    }
    for (const QString& file : files) {
        const QString markdown = readPage(dir.filePath(file));
        // A page that cannot be read gets no section, and followLink then ignores links to it.
        if (markdown.isEmpty()) {
            continue;
        }
        // The search works on the text as displayed, not on the Markdown source: "**порт** COM" is
        // found as "порт COM", and link addresses give no hits. The browser's own find sees the
        // same text.
        QTextDocument shown;
        shown.setMarkdown(markdown);
        const QString title = titleOf(markdown);
        sections_.append({file, title.isEmpty() ? file : title, shown.toPlainText()});
        auto* item = new QListWidgetItem(sections_.last().title, Contents);
        item->setData(Qt::UserRole, file);
    }
}

int HelpWindow::sectionIndex(const QString& file) const {
    for (int i = 0; i < sections_.size(); ++i) {
        if (sections_[i].file == file) {
            return i;
        }
    }
    return -1;
}

// A modal dialog blocks input to other windows, so a guide opened over one has to be modal itself.
// An unknown section leaves the page as it was, but the window still comes up.
void HelpWindow::present(const QString& section, bool overModal) {
    // Modality changes only while the window is hidden.
    const Qt::WindowModality wanted = overModal ? Qt::ApplicationModal : Qt::NonModal;
    if (windowModality() != wanted) {
        hide();
        setWindowModality(wanted);
    }
    showSection(section);
    show();
    raise();
    activateWindow();
}

// The lookup is what keeps the browser to the pages loaded at the start: a name not among the
// sections, an empty one included, does nothing.
void HelpWindow::showSection(const QString& section) {
    if (sectionIndex(section) < 0) {
        return;
    }
    Text->setSource(QUrl::fromLocalFile(QDir(folder_).filePath(section)), QTextDocument::MarkdownResource);
}

// Gives the bare file name, without folder or anchor, in the form sections_ stores it; empty
// before the first page is shown.
QString HelpWindow::currentSection() const {
    const QUrl source = Text->source();
    return source.isLocalFile() ? QFileInfo(source.toLocalFile()).fileName() : QString();
}

// Web and mail links go to the desktop's own programs, and other foreign schemes are dropped. The
// rest is resolved against the page on show: from index.md, "ports.md#com" leads to ports.md and
// then to its anchor, while "../other.md" falls outside the folder and is ignored.
void HelpWindow::followLink(const QUrl& link) {
    const QString scheme = link.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto")) {
        QDesktopServices::openUrl(link);
        return;
    }
    if (!scheme.isEmpty() && scheme != QLatin1String("file")) {
        return;
    }
    const QUrl target = Text->source().resolved(link);
    const QString file = QFileInfo(target.toLocalFile()).fileName();
    // Only the guide's own sections: a link never leads the window to another file of the system.
    if (!target.isLocalFile() ||
        QFileInfo(target.toLocalFile()).absolutePath() != QDir(folder_).absolutePath() ||
        sectionIndex(file) < 0) {
        return;
    }
    // A link within the page only scrolls, which keeps the page from being set anew.
    if (file != currentSection()) {
        showSection(file);
    }
    // showSection passes no anchor, so the jump is made here, after the new page has been set.
    if (target.hasFragment()) {
        Text->scrollToAnchor(target.fragment());
    }
}

// Runs for each page change, Back and Forward included. The marks are made again because their
// cursors belong to the text of the previous page.
void HelpWindow::sourceChanged(const QUrl& source) {
    const int row = sectionIndex(QFileInfo(source.toLocalFile()).fileName());
    if (row >= 0 && Contents->currentRow() != row) {
        Contents->setCurrentRow(row);
    }
    highlight();
}

// Gives the files in contents order, ignoring case. Blank text finds nothing, as a single space
// would otherwise match nearly every page; other text is compared with its spaces kept.
QStringList HelpWindow::sectionsContaining(const QString& text) const {
    QStringList files;
    if (text.trimmed().isEmpty()) {
        return files;
    }
    for (const Section& s : sections_) {
        if (s.plain.contains(text, Qt::CaseInsensitive)) {
            files.append(s.file);
        }
    }
    return files;
}

void HelpWindow::searchChanged() {
    const QString text = Search->text();
    Found->clear();
    const QStringList files = sectionsContaining(text);
    for (const QString& file : files) {
        auto* item = new QListWidgetItem(sections_[sectionIndex(file)].title, Found);
        item->setData(Qt::UserRole, file);
    }
    // Three states follow: blank text hides both label and list, a hit shows both, and a miss
    // shows the label alone with the text that was not found.
    const bool searching = !text.trimmed().isEmpty();
    FoundLabel->setText(searching && files.isEmpty() ? texts::GuideNotFound.arg(text) : texts::GuideFoundIn);
    FoundLabel->setVisible(searching);
    Found->setVisible(!files.isEmpty());
    highlight();
}

// Every place the search text occurs in the section on show is marked.
void HelpWindow::highlight() {
    QList<QTextEdit::ExtraSelection> marks;
    const QString text = Search->text();
    if (!text.trimmed().isEmpty()) {
        QTextEdit::ExtraSelection mark;
        mark.format.setBackground(Qt::yellow);
        // Each search starts from the previous match, so the loop moves forward until a null
        // cursor ends it. Blank text must not get here, or every space on the page would be
        // marked.
        for (QTextCursor c = Text->document()->find(text); !c.isNull(); c = Text->document()->find(text, c)) {
            mark.cursor = c;
            marks.append(mark);
        }
    }
    Text->setExtraSelections(marks);
}

// Goes to the next occurrence from the cursor, first in this section and then in the following
// ones. It returns false when no section holds the text.
bool HelpWindow::findNext() {
    const QString text = Search->text();
    const QStringList holding = sectionsContaining(text);
    if (holding.isEmpty()) {
        return false;
    }
    if (Text->find(text)) {
        return true;
    }
    // Past the last place here: the next section that holds it, from its beginning, round to this one.
    const int here = sectionIndex(currentSection());
    // With five sections and here at 3, the steps visit 4, 0, 1, 2 and at last 3 again, so a text
    // found only in this section wraps round to its beginning. Adding the size keeps the index
    // from going negative: if no section is on show, here is -1 and step 1 gives 0.
    for (int step = 1; step <= sections_.size(); ++step) {
        const Section& next = sections_[(here + step + sections_.size()) % sections_.size()];
        if (holding.contains(next.file)) {
            showSection(next.file);
            Text->moveCursor(QTextCursor::Start);
            return Text->find(text);
        }
    }
    return false;
}

} // namespace ppkop
