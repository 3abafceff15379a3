// The configuration sheet with a site chosen: the PDF the window writes (read back with pdftotext) names
// the site from its card, who made the sheet as the journal records it, and the journal's latest seal;
// without a site it has none of those lines.
#include "app/main_window.h"
#include "book/book_writer.h"
#include "book/site_part.h"
#include "report/report_commands.h"
#include "pdf_text.h"
#include "scoped_current_dir.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace ppkop;
using namespace ppkop::book;

namespace {


} // namespace

class TestSiteSheet : public QObject {
    Q_OBJECT
private slots:
    void theSheetNamesTheSite_data();
    void theSheetNamesTheSite();
};

void TestSiteSheet::theSheetNamesTheSite_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("customer");
    QTest::newRow("a full card") << QStringLiteral("г. Тверь, ул. Советская, 12")
                                 << QStringLiteral("ООО «Рассвет»");
    // A card with the name only: no empty "Адрес:" or "Заказчик:" line.
    QTest::newRow("the name only") << QString() << QString();
}

void TestSiteSheet::theSheetNamesTheSite() {
    QFETCH(QString, address);
    QFETCH(QString, customer);
    const ScopedCurrentDir dir;
    TForm1 form;
    form.Sites->setBookPath(dir.filePath(QStringLiteral("book.sqlite")));
    QVERIFY(form.Sites->openBook());
    SiteCard card;
    card.name = QStringLiteral("Школа № 5");
    card.address = address;
    card.customer = customer;
    const JournalEntry added = newEntry(Program::Window, Operation::SiteAdded);
    QVERIFY(!form.Sites->writer()->call([&](SiteBook& b) { return b.addSite(card, added); }));
    QVERIFY(form.Sites->selectSite(card.name));
    const qint64 id = form.Sites->site()->id;
    const Seal seal = form.Sites->writer()->call([id](SiteBook& b) { return b.latestSeal(id); });
    QVERIFY(!seal.isNull());

    const QString sited = dir.filePath(QStringLiteral("sited.pdf"));
    QVERIFY(form.Reports->saveSheetAsPdfTo(sited));
    const QString text = pdfText(sited).simplified();
    QVERIFY2(text.contains(QStringLiteral("Объект: Школа № 5")), qPrintable(text));
    QCOMPARE(text.contains(QStringLiteral("Адрес: г. Тверь, ул. Советская, 12")), !address.isEmpty());
    QCOMPARE(text.contains(QStringLiteral("Заказчик: ООО «Рассвет»")), !customer.isEmpty());
    QCOMPARE(text.contains(QStringLiteral("Адрес:")), !address.isEmpty());
    QCOMPARE(text.contains(QStringLiteral("Заказчик:")), !customer.isEmpty());
    // Who, as the journal's entries record it.
    QVERIFY2(text.contains(QStringLiteral("Лист составил: ") + added.osUser + QLatin1Char('@') + added.host),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Пломба журнала объекта «Школа № 5»: ") + seal.text()),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Печать журнала")));
    QVERIFY(text.contains(QStringLiteral("Лист 1 из 1"))); // the site's lines keep the sheet on one page

    // Without a site the sheet is as it always was.
    form.Sites->deselect();
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    QVERIFY(form.Reports->saveSheetAsPdfTo(plain));
    const QString without = pdfText(plain).simplified();
    QVERIFY(without.contains(QStringLiteral("Образ конфигурации")));
    for (const QString& gone :
         {QStringLiteral("Объект:"), QStringLiteral("Адрес:"), QStringLiteral("Заказчик:"),
          QStringLiteral("Лист составил"), QStringLiteral("Пломба журнала")}) {
        QVERIFY2(!without.contains(gone), qPrintable(gone));
    }
}

QTEST_MAIN(TestSiteSheet)
#include "tst_site_sheet.moc"
