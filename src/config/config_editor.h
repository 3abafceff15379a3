#pragma once

#include "config/image.h"
#include "config/option_map.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QMenu;
class QUndoStack;
class QWidget;

namespace ppkop {

class RadioGroup;

// The configuration editor: the image, the jumper view (Panel1 with Edit1 to Edit14) and the three option
// pages (TabSheet1, TabSheet4, TabSheet2) with their refresh and their handlers. Every edit in the
// options view goes through the jumper fields, so both views always show the same image. Which view is
// in front, and which page, is the window's business: it places Panel1 and puts the pages into its page
// control. Controls keep the names the panel's documentation gives them.
class ConfigEditor : public QObject {
    Q_OBJECT
public:
    // Builds the jumper view as a child of `viewParent` and the three pages (without a parent until the
    // window adds them to its page control).
    explicit ConfigEditor(QWidget* viewParent, QObject* parent = nullptr);

    bool ParseJumperFields();
    // The image as the jumper fields give it, for a command that takes it from them (a write, a save, a
    // comparison, the view switch): a field typed in and not left yet becomes a step of its own first,
    // as it would on leaving it, so that undo and redo never take it back together with another step.
    // False, with the bad field reported, as ParseJumperFields().
    bool takeJumperFields();
    void RefreshDisplay();
    void ExpandImage();
    void RefreshGeneralPage();
    void RefreshTransmissionPage();
    void RefreshLoopsPage();

    ImageBytes Image{};
    ImageBytes DefaultImage{};
    ImageBytes InvertedImage{};
    std::array<std::uint8_t, ImageSize * 8> JumperFlags{};
    int CurrentPage = 0;

    // --- Option pages ----------------------------------------------------------------------------
    // Raised while a page refresh sets controls, and while the general page sets the loop set.
    std::uint8_t RefreshGuard = 0;
    std::uint8_t LoopSetGuard = 0;

    void RadioGroup1Click();
    void RadioGroup2Click();
    void RadioGroup3Click();
    void RadioGroup4Click();
    void RadioGroup5Click();
    void RadioGroup6Click();
    void RadioGroup7Click();
    void RadioGroup8Click();
    void RadioGroup9Click();
    void RadioGroup10Click();
    void RadioGroup11Click();
    void CheckBox1Click();
    void CheckBox5Click();
    void RadioGroup12Click();
    void RadioGroup13Click();
    void RadioGroup14Click();
    void RadioGroup15Click();
    void RadioGroup16Click();
    void CheckBox9Click();
    void CheckBox10Click();
    void CheckBox11Click();
    void RadioGroup17Click();
    void RadioGroup18Click();
    void RadioGroup20Click();
    void CheckBox12Click();
    void CheckBox13Click();
    void CheckBox14Click(QObject* sender);
    void RadioGroup21Click();
    void RadioGroup22Click();
    void RadioGroup23Click();
    void RadioGroup24Click();
    void CheckBox18Click();
    void CheckBox19Click();
    void CheckBox17Click(QObject* sender);
    void RadioGroup25Click();
    void RadioGroup26Click();
    void RadioGroup28Click();
    void CheckBox20Click();
    void CheckBox21Click();
    void CheckBox23Click(QObject* sender);
    void RadioGroup27Click();
    void ComboBox3Change();
    void ComboBox4Change();
    void RadioGroup29Click();
    void RadioGroup30Click();

    // Page 0.
    RadioGroup *RadioGroup1 = nullptr, *RadioGroup2 = nullptr, *RadioGroup3 = nullptr, *RadioGroup4 = nullptr,
               *RadioGroup5 = nullptr, *RadioGroup6 = nullptr, *RadioGroup7 = nullptr, *RadioGroup8 = nullptr,
               *RadioGroup9 = nullptr, *RadioGroup10 = nullptr, *RadioGroup11 = nullptr;
    QFrame* Panel2 = nullptr;
    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr,
              *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr, *CheckBox8 = nullptr;
    // Page 1.
    RadioGroup *RadioGroup27 = nullptr, *RadioGroup29 = nullptr, *RadioGroup30 = nullptr;
    QGroupBox *GroupBox12 = nullptr, *GroupBox13 = nullptr;
    QComboBox *ComboBox3 = nullptr, *ComboBox4 = nullptr;
    // Page 2: the loop boxes, and in them the output boxes "Вывод на ПЦН".
    QGroupBox *GroupBox4 = nullptr, *GroupBox5 = nullptr, *GroupBox6 = nullptr, *GroupBox7 = nullptr,
              *GroupBox8 = nullptr, *GroupBox9 = nullptr, *GroupBox10 = nullptr, *GroupBox11 = nullptr;
    RadioGroup *RadioGroup12 = nullptr, *RadioGroup13 = nullptr, *RadioGroup14 = nullptr,
               *RadioGroup15 = nullptr, *RadioGroup16 = nullptr, *RadioGroup17 = nullptr,
               *RadioGroup18 = nullptr, *RadioGroup20 = nullptr, *RadioGroup21 = nullptr,
               *RadioGroup22 = nullptr, *RadioGroup23 = nullptr, *RadioGroup24 = nullptr,
               *RadioGroup25 = nullptr, *RadioGroup26 = nullptr, *RadioGroup28 = nullptr;
    QCheckBox *CheckBox9 = nullptr, *CheckBox10 = nullptr, *CheckBox11 = nullptr, *CheckBox12 = nullptr,
              *CheckBox13 = nullptr, *CheckBox14 = nullptr, *CheckBox15 = nullptr, *CheckBox16 = nullptr,
              *CheckBox17 = nullptr, *CheckBox18 = nullptr, *CheckBox19 = nullptr, *CheckBox20 = nullptr,
              *CheckBox21 = nullptr, *CheckBox22 = nullptr, *CheckBox23 = nullptr;

    QFrame* Panel1 = nullptr;
    std::array<QLineEdit*, JumperFieldCount> JumperFields{}; // Edit1 .. Edit14
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet2 = nullptr;

    // The page of the options view the refresh fills (0 to 2; 3, the key page, has no image to show).
    void refreshCurrentPage();

    // Off, the image on show cannot be changed from the views: the option pages are greyed and the
    // jumper fields read-only, while the pages stay switchable and everything stays readable. The
    // window turns editing off while a read or write waits for the panel, so that the image on show is
    // the one the panel gets, or the one a read is about to replace.
    void setEditable(bool editable);

    // --- Undo and redo -------------------------------------------------------------------------
    // Every change to the image the installer makes is one step on this stack, named in his words.
    QUndoStack* undoStack() const { return undoStack_; }
    // Runs `change` as one step named `text`, recorded only when it changes the image. A change made
    // inside another step, or by a page refresh, belongs to whatever runs it and is just run.
    void recordStep(const QString& text, const std::function<void()>& change);
    // Take back or make again the latest step, once the jumper fields typed since have become steps of
    // their own. False when there was nothing to do, or a field holds bad text (then reported).
    bool undo();
    bool redo();
    // "Правка" with "Отменить" and "Повторить" (owned by `parent`). The commands name the step they
    // would take and are off while the image cannot be changed (setEditable()); what they do is the
    // owner's to wire, since taking a step back is refused while an exchange runs.
    QMenu* buildEditMenu(QWidget* parent);
    QMenu* mEdit = nullptr;
    QAction* mUndo = nullptr;
    QAction* mRedo = nullptr;

private:
    friend class ImageStep;
    // What the option rules set on a control: shown, enabled and its item or mark. Hidden controls
    // keep theirs between refreshes, and the next click may write it, so a step restores it too.
    struct ControlState {
        QWidget* control;
        bool hidden;
        bool disabled;
        int value;
    };
    using ControlStates = QList<ControlState>;
    ControlStates controlStates() const;
    void restoreStep(const ImageBytes& image, const ControlStates& states);
    // An option chosen by the installer: a step around its handler. Run by a refresh or from inside a
    // step, the handler runs as it is.
    void optionClicked(QWidget* control, const std::function<void()>& handler);
    QString describeOption(QWidget* control) const;
    // A jumper field's text, if good and not what the image holds, into the image as one step.
    // False when the text is bad.
    bool commitJumperField(int field);
    bool commitJumperFields();

    void buildJumperView();
    void buildOptionPages();
    void applyPageView(PageView (*view)(const JumperFlagArray&));
    void editJumperFields(const OptionEdit& edit, bool refuseShortField);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QHash<QString, QWidget*> optionControls_;
    QUndoStack* undoStack_ = nullptr;
    bool editable_ = true;
    void updateUndoActions();
    int refreshDepth_ = 0;                // page refreshes under way, nested ones included
    bool recording_ = false;              // a step, or an undo or redo, is changing the image
    QLineEdit* focusWhenShown_ = nullptr; // a bad field reported while the jumper view was hidden
};

} // namespace ppkop
