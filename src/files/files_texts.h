#pragma once

#include <QString>
#include <QStringList>

// Texts of the parameter-file commands, exactly as the installer sees them.
namespace ppkop::texts {

inline const QString ParameterFileTitle = QStringLiteral("Параметры программирования");

// A refused file: this text, then the full file name as the dialog returned it, caption "Ошибка".
inline const QString FileFormatBroken = QStringLiteral("Нарушен формат файла \r");
inline const QString FileErrorCaption = QStringLiteral("Ошибка");
// A save without the Windows-1251 converter (a Qt built without it): nothing is written.
inline const QString TextConverterMissing =
    QStringLiteral("Файл не записан: в системе нет преобразователя текста в кодировку Windows-1251.");

// The undo step of a file load: the file's name without its folder.
inline const QString StepFileLoad = QStringLiteral("Загрузка файла «%1»");

// An item of "Последние файлы" whose file is no longer there.
inline const QString RecentFileGone =
    QStringLiteral("Файл «%1» не найден и убран из списка последних файлов.");

inline const QString OpenDialogTitle = QStringLiteral("Выбор загружаемого файла");
inline const QString SaveDialogTitle = QStringLiteral("Выбор файла для записи данных");
inline const QString ParameterFileExtension = QStringLiteral("vqd");
// The file dialogs' two filters, in order. "All files" is "*", not "*.*": on the platforms Qt runs on,
// "*.*" would skip names without a dot.
inline QStringList parameterFileNameFilters() {
    return {QStringLiteral("Файлы \"vqd\" (*.vqd)"), QStringLiteral("Все файлы (*)")};
}

} // namespace ppkop::texts
