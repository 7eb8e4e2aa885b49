// The window worked from the keyboard: Tab through the toolbar, shortcuts
// for every command, type-ahead find in the item list.
#include <QFileDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "Fixture.h"
#include "ModalScript.h"
#include "TestSuites.h"
#include "WindowDriver.h"

using vexmor::TfrmMainForm;

namespace {

// Maps a modal to the short label the tests compare. File dialogs are checked for save mode first,
// so a save dialog is "save" whatever its file mode; otherwise a Directory-mode dialog is "folder"
// and any other is "open". Any message box counts as "about". Anything else falls back to its Qt
// class name, so a failed comparison shows what actually appeared.
QString WindowKind(QWidget* modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (dialog->acceptMode() == QFileDialog::AcceptSave)
            return QStringLiteral("save");
        return dialog->fileMode() == QFileDialog::Directory ? QStringLiteral("folder") : QStringLiteral("open");
    }
    if (qobject_cast<QMessageBox*>(modal) != nullptr)
        return QStringLiteral("about");
    return QString::fromLatin1(modal->metaObject()->className());
}

// Types `text` as a keyboard or input method delivers it, one character
// per key press; QTest's own typing knows Latin-1 keys only.
void Type(QWidget* widget, const QString& text) {
    // Each character goes as its own press/release pair with Key_unknown and the character only as
    // event text, so the receiver must act on the text. The loop walks UTF-16 units of the
    // QString.
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &release);
    }
}

}  // namespace

// init builds a fresh main form before each test and cleanup drops it after, so focus, selection
// and the opened file never carry from one test to the next.
class KeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmMainForm> form_;

    // Loads the small.chm sample. Tests that need rows in lvItems call this first.
    void OpenSmall() {
        QVERIFY(OpenDirectly(*form_, DataPath("small.chm")));
    }

private slots:
    // Runs before every test function. It waits until the form is the active window, because the
    // key clicks and focus checks below only reach the form while it has keyboard focus.
    void init() {
        form_ = ShowMainForm(std::make_shared<StorageTrace>());
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    void cleanup() { form_.reset(); }

    // Each tooltip is the command's label followed by its shortcut in parentheses. tbExportAll
    // also lists its menu's entries, one per line, each with its own shortcut.
    void tooltipsNameCommandAndShortcut() {
        QCOMPARE(form_->tbOpen->toolTip(), QStringLiteral("打开 (Ctrl+O)"));
        QCOMPARE(form_->tbExportThis->toolTip(), QStringLiteral("导出选中项 (Ctrl+S)"));
        // Its menu's site export is named too.
        QCOMPARE(form_->tbExportAll->toolTip(), QStringLiteral("全部导出 (Ctrl+Shift+S)\n导出为网页… (Ctrl+Shift+W)\n导出为电子书… (Ctrl+Shift+E)"));
        QCOMPARE(form_->tbAbout->toolTip(), QStringLiteral("关于 (F1)"));
    }

    // Starting from lbError, six Tab presses must visit the four tool buttons and the item list,
    // then wrap back to lbError, in that order. Each press goes to whichever widget holds focus at
    // that moment.
    void tabReachesEveryButtonAndSpaceRunsIt() {
        form_->lbError->setFocus();
        const QList<QWidget*> order{form_->tbOpen, form_->tbExportThis, form_->tbExportAll, form_->tbAbout,
                                    form_->lvItems, form_->lbError};
        for (QWidget* expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        form_->tbAbout->setFocus();
        // The single step checks that the modal is the about box and closes it with Cancel.
        // AllStepsRan then shows that Space on the focused button really opened it.
        ModalScript script({[](QWidget* modal) {
            QCOMPARE(WindowKind(modal), QStringLiteral("about"));
            Cancel(modal);
        }});
        QTest::keyClick(form_->tbAbout, Qt::Key_Space);
        QVERIFY(script.AllStepsRan());
    }

    // Each row pairs a shortcut with the WindowKind label of the modal it must open. Ctrl+S and
    // Ctrl+Shift+E both give "save", and Ctrl+Shift+S and Ctrl+Shift+W both give "folder", so only
    // the row name tells those cases apart.
    void shortcutRunsItsCommand_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("window");
        QTest::newRow("Ctrl+O open") << QKeySequence(Qt::CTRL | Qt::Key_O) << "open";
        QTest::newRow("Ctrl+S export this") << QKeySequence(Qt::CTRL | Qt::Key_S) << "save";
        QTest::newRow("Ctrl+Shift+S export all") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) << "folder";
        QTest::newRow("F1 about") << QKeySequence(Qt::Key_F1) << "about";
        // Also set on their menu's actions: one key, one command, never two.
        QTest::newRow("Ctrl+Shift+W site") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W) << "folder";
        QTest::newRow("Ctrl+Shift+E book") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E) << "save";
    }
    // A file is opened and its first row made current and focused before the keys go to the form,
    // so every command in the table has a file and a current item to act on.
    void shortcutRunsItsCommand() {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, window);
        OpenSmall();
        form_->lvItems->setCurrentItem(form_->lvItems->topLevelItem(0));
        form_->lvItems->setFocus();
        ModalScript script({[&](QWidget* modal) {
            QCOMPARE(WindowKind(modal), window);
            Cancel(modal);
        }});
        QTest::keySequence(form_.get(), keys);
        QVERIFY(script.AllStepsRan());
        QCOMPARE(script.Unexpected(), 0);
    }

    // The keys go to the form itself. QTRY_VERIFY polls until the form is hidden, in case closing
    // completes after the key event returns.
    void ctrlQClosesWindow() {
        QTest::keySequence(form_.get(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QTRY_VERIFY(!form_->isVisible());
    }

    // Typed text must select the row whose first-column text starts with it. "html/sub/" runs past
    // slashes into a deeper path, and "中" needs non-Latin-1 input, which is why these rows go
    // through Type.
    void typingFindsRow_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("row");
        QTest::newRow("start of a name") << "ind" << "index.html";
        QTest::newRow("into a folder") << "html/sub/" << "html/sub/deeper/exact65537.html";
        QTest::newRow("other letters") << "中" << "中文/页面.html";
    }
    // After typing, exactly one row may be selected, and it must be the expected one.
    void typingFindsRow() {
        QFETCH(QString, typed);
        QFETCH(QString, row);
        OpenSmall();
        form_->lvItems->setFocus();
        Type(form_->lvItems, typed);
        const QList<QTreeWidgetItem*> selected = form_->lvItems->selectedItems();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first()->text(0), row);
    }
};

// Returns a new instance as a plain QObject, so callers can run the suite without knowing its
// class.
std::unique_ptr<QObject> MakeKeyboardTest() {
    return std::make_unique<KeyboardTest>();
}

#include "KeyboardTest.moc"
