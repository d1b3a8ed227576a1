/*
 * Checks the layout, wording, painting and answers of two confirmation dialogs, WriteConfirm and
 * DragWriteConfirm. The two factory functions return either dialog as a plain component with
 * pointers to its buttons, so one test body can run over both. The layout, text and paint tests
 * resize, read and draw a dialog directly, without a window. For the rest, LaunchedDialog hands
 * the dialog to a real window, which owns it from then on, and stores the modal result. Clicks and
 * modal endings arrive as messages, so the tests pump the message loop between an action and its
 * check.
 */
#include "KitTestSupport.h"
#include "common/DisplayRequirement.h"
#include "ui/DragWriteConfirm.h"
#include "ui/WriteConfirm.h"

#include <optional>

namespace
{
const juce::Colour dialogBackground (0xffdedfe0);

// Runs the message loop on the calling thread for the given time, which gives posted clicks, modal
// callbacks and window deletions their turn. Without it they would stay queued and the checks
// would see the old state.
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Both dialogs seen through the same eyes. */
struct DialogUnderTest
{
    std::unique_ptr<juce::Component> dialog;
    // Neither button is owned here: both pointers lead into the dialog and are good only while it
    // lives, whoever owns it by then.
    juce::TextButtonWithIcon* cancelButton;
    juce::TextButtonWithIcon* replaceButton;
};

DialogUnderTest makeWriteConfirm()
{
    // The buttons are looked up before the move: afterwards the local pointer is null, and the
    // juce::Component it is returned as has no getters for them.
    auto dialog = std::make_unique<WriteConfirm>();
    auto* cancel = &dialog->getCancelButton();
    auto* replace = &dialog->getReplaceButton();
    return { std::move (dialog), cancel, replace };
}

DialogUnderTest makeDragWriteConfirm()
{
    auto dialog = std::make_unique<DragWriteConfirm> ("/home/user/take1.wav");
    auto* cancel = &dialog->getCancelButton();
    auto* replace = &dialog->getReplaceButton();
    return { std::move (dialog), cancel, replace };
}

/** Launches the dialog the way the main window does and hands back the window's modal result. */
class LaunchedDialog
{
public:
    explicit LaunchedDialog (DialogUnderTest dialogUnderTest)
        : cancelButton (dialogUnderTest.cancelButton)
        , replaceButton (dialogUnderTest.replaceButton)
    {
        juce::DialogWindow::LaunchOptions options;
        // The window takes the dialog over, so release() leaves nothing for the parameter to
        // delete. The button pointers copied above stay good until the window is gone.
        options.content.setOwned (dialogUnderTest.dialog.release());
        options.dialogTitle = "Write to device";
        options.dialogBackgroundColour = juce::Colour (0xff0e345a);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = true;

        // launchAsync returns at once with the window already modal, and the window is deleted
        // when that state ends. The safe pointer then turns null, which waitForResult and the
        // destructor rely on.
        window = options.launchAsync();

        // The callback gets its own share of the result rather than this object's address, so one
        // that runs late never writes into a destroyed LaunchedDialog.
        auto received = result;
        const auto storeResult = [received] (int value)
        {
            *received = value;
        };
        // This has to follow launchAsync, because a callback can only be attached to a component
        // that is already modal.
        juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::create (storeResult));
    }

    ~LaunchedDialog()
    {
        // A dialog that did not answer is closed here, so one failing case leaves no window behind.
        if (window != nullptr)
        {
            window->exitModalState (0);
            pumpMessages (50);
            delete window.getComponent();
        }
    }

    // Pumps in steps of 20 ms so that it can stop soon after the answer: up to 250 steps, about 5
    // s, for the result and 50, about 1 s, for the window to go. Without an answer the optional
    // stays empty, which is not equal to an answer of 0.
    std::optional<int> waitForResult()
    {
        for (int i = 0; i < 250 && ! result->has_value(); ++i)
            pumpMessages (20);

        // The window deletes itself, and with it the dialog, once the modal state has ended.
        for (int i = 0; i < 50 && window != nullptr; ++i)
            pumpMessages (20);

        EXPECT_EQ (window.getComponent(), nullptr) << "the window outlived its answer";
        return *result;
    }

    juce::Component::SafePointer<juce::DialogWindow> window;
    juce::TextButtonWithIcon* cancelButton;
    juce::TextButtonWithIcon* replaceButton;

private:
    std::shared_ptr<std::optional<int>> result = std::make_shared<std::optional<int>>();
};
} // namespace

class ConfirmDialog : public SystemTypefaceTest
{
};

//==============================================================================
TEST_F (ConfirmDialog, ChildrenSitWhereTheDialogLaysThemOut)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> message, cancel, replace;
    };

    // The buttons keep their size and only move. They sit 10 pixels either side of the centre, 46
    // above the bottom: at 400 x 300, cancel ends at 140 + 50 = 190, replace starts at 210 and
    // both tops are at 300 - 46 = 254. The message takes 400 - 16 by 300 - 68.
    const Case writeCases[] = {
        { 400, 300, { 8, 8, 384, 232 }, { 140, 254, 50, 24 }, { 210, 254, 50, 24 } },
        { 500, 200, { 8, 8, 484, 132 }, { 190, 154, 50, 24 }, { 260, 154, 50, 24 } },
    };

    WriteConfirm writeConfirm;
    EXPECT_EQ (writeConfirm.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));

    for (const auto& c : writeCases)
    {
        SCOPED_TRACE ("WriteConfirm " + std::to_string (c.width) + " x " + std::to_string (c.height));
        writeConfirm.setSize (c.width, c.height);
        EXPECT_EQ (writeConfirm.getMessageLabel().getBounds(), c.message);
        EXPECT_EQ (writeConfirm.getCancelButton().getBounds(), c.cancel);
        EXPECT_EQ (writeConfirm.getReplaceButton().getBounds(), c.replace);
    }

    struct DragCase
    {
        int width, height;
        juce::Rectangle<int> message, file, cancel, replace;
    };

    // This dialog scales instead: the second case doubles the size and with it every coordinate,
    // such as the file label's top from 51 to 102. The message label ends at 16 + 40 = 56, so the
    // two labels overlap by five pixels.
    const DragCase dragCases[] = {
        { 350, 150, { 0, 16, 350, 40 }, { 0, 51, 350, 45 }, { 91, 108, 70, 24 }, { 189, 108, 70, 24 } },
        { 700, 300, { 0, 32, 700, 80 }, { 0, 102, 700, 90 }, { 182, 216, 140, 48 }, { 378, 216, 140, 48 } },
    };

    DragWriteConfirm dragWriteConfirm ("/tmp/take1.wav");
    EXPECT_EQ (dragWriteConfirm.getBounds(), juce::Rectangle<int> (0, 0, 350, 150));

    for (const auto& c : dragCases)
    {
        SCOPED_TRACE ("DragWriteConfirm " + std::to_string (c.width) + " x " + std::to_string (c.height));
        dragWriteConfirm.setSize (c.width, c.height);
        EXPECT_EQ (dragWriteConfirm.getMessageLabel().getBounds(), c.message);
        EXPECT_EQ (dragWriteConfirm.getFileLabel().getBounds(), c.file);
        EXPECT_EQ (dragWriteConfirm.getCancelButton().getBounds(), c.cancel);
        EXPECT_EQ (dragWriteConfirm.getReplaceButton().getBounds(), c.replace);
    }
}

TEST_F (ConfirmDialog, WriteConfirmListsTheFormatsAboveTheQuestion)
{
    WriteConfirm dialog;
    const juce::StringArray question { "A phrase already exits on the device.", "Do you want to replace it?" };

    EXPECT_EQ (juce::StringArray::fromLines (dialog.getMessageLabel().getText()), question);

    // A second call replaces the list rather than stacking another one on top.
    for (const juce::String formats : { "*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg;*.mp3", "*.wav" })
    {
        dialog.setSupportedFormats (formats);

        // The pattern list must stay whole on one line between two blank ones. For *.wav the label
        // then holds six lines, the last two being the original question.
        juce::StringArray expected { "Supported formats:", "", formats, "" };
        expected.addArray (question);
        EXPECT_EQ (juce::StringArray::fromLines (dialog.getMessageLabel().getText()), expected);
    }
}

TEST_F (ConfirmDialog, DragWriteConfirmShowsTheDroppedFileBelowTheQuestion)
{
    const juce::String path ("/home/user/Loops/take 1.wav");
    DragWriteConfirm dialog (path);

    EXPECT_EQ (dialog.getFileLabel().getText(), path);
    EXPECT_EQ (juce::StringArray::fromLines (dialog.getMessageLabel().getText()),
               juce::StringArray ("A phrase already exits on the device.", "Do you want to replace it with the following file?"));
    EXPECT_LT (dialog.getMessageLabel().getBottom(), dialog.getFileLabel().getBottom());
}

TEST_F (ConfirmDialog, PaintsBlackTextOnItsGreyAndOnlyTheDropDialogFillsTheFocusedButton)
{
    struct Case
    {
        const char* name;
        DialogUnderTest (*make)();
        juce::Colour focusedFill;
    };

    const Case cases[] = {
        { "WriteConfirm", makeWriteConfirm, dialogBackground },
        { "DragWriteConfirm", makeDragWriteConfirm, juce::Colour (0xff26c5ff) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto underTest = c.make();
        auto& dialog = *underTest.dialog;

        auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (describe (image.getPixelAt (2, 2)), describe (dialogBackground));

        // The question is drawn in black straight onto the dialog's grey.
        bool foundBlack = false;

        // The top half ends above the buttons, at row 150 with the buttons at 254, or at row 75
        // with them at 108, so a black caption cannot stand in for the question.
        for (int y = 0; y < dialog.getHeight() / 2 && ! foundBlack; ++y)
            for (int x = 0; x < dialog.getWidth() && ! foundBlack; ++x)
                foundBlack = image.getPixelAt (x, y) == juce::Colours::black;

        EXPECT_TRUE (foundBlack);

        // Buttons at rest are see-through; a press fills them, and focus fills only the drop dialog's.
        const auto cancelPoint = underTest.cancelButton->getBounds().getCentre().withY (underTest.cancelButton->getY() + 3);
        // Three pixels below the top edge is inside the button but away from its middle. For
        // WriteConfirm's replace button that is x 210 + 25 = 235 and y 254 + 3 = 257.
        const auto replacePoint = underTest.replaceButton->getBounds().getCentre().withY (underTest.replaceButton->getY() + 3);
        EXPECT_EQ (describe (image.getPixelAt (cancelPoint.x, cancelPoint.y)), describe (dialogBackground));
        EXPECT_EQ (describe (image.getPixelAt (replacePoint.x, replacePoint.y)), describe (dialogBackground));

        underTest.cancelButton->setState (juce::Button::buttonDown);
        // The focus callback is called by hand, as a dialog in no window cannot hold the keyboard
        // focus.
        underTest.replaceButton->focusGained (juce::Component::focusChangedDirectly);

        image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (describe (image.getPixelAt (cancelPoint.x, cancelPoint.y)), describe (juce::Colour (0xff26c5ff)));
        EXPECT_EQ (describe (image.getPixelAt (replacePoint.x, replacePoint.y)), describe (c.focusedFill));
    }
}

TEST_F (ConfirmDialog, ClicksOutsideADialogWindowAreIgnored)
{
    for (auto* make : { makeWriteConfirm, makeDragWriteConfirm })
    {
        auto underTest = make();

        // A modal holder that is not a DialogWindow must stay modal whatever the user clicks.
        juce::Component holder;
        holder.setVisible (true);
        holder.setBounds (underTest.dialog->getLocalBounds());
        holder.addAndMakeVisible (underTest.dialog.get());

        auto ended = std::make_shared<bool> (false);
        const auto noteEnd = [ended] (int)
        {
            *ended = true;
        };
        holder.enterModalState (false, juce::ModalCallbackFunction::create (noteEnd));

        underTest.replaceButton->triggerClick();
        underTest.cancelButton->triggerClick();
        // triggerClick only posts the click, so both handlers run in here.
        pumpMessages (100);

        EXPECT_TRUE (holder.isCurrentlyModal (false));
        EXPECT_FALSE (*ended);

        holder.exitModalState (0);
        // The callback comes by message after exitModalState, not during it. Its arrival also
        // proves that it was registered when nothing had ended above.
        pumpMessages (20);
        EXPECT_TRUE (*ended);

        // Without any parent a click has nothing to answer to.
        holder.removeChildComponent (underTest.dialog.get());
        // No expectation follows: the check is that the click handler gets through with no parent
        // to ask.
        underTest.replaceButton->triggerClick();
        pumpMessages (20);
    }
}

//==============================================================================
TEST_F (ConfirmDialog, InAWindowReplaceAnswersOneAndEverythingElseZero)
{
    WAVELIFT_SKIP_WITHOUT_DISPLAY();

    enum class Answer
    {
        replace,
        cancel,
        closeWindow,
        escapeKey
    };

    const std::tuple<const char*, Answer, int> cases[] = {
        { "Replace", Answer::replace, 1 },
        { "Cancel", Answer::cancel, 0 },
        { "window closed", Answer::closeWindow, 0 },
        { "Escape", Answer::escapeKey, 0 },
    };

    const std::pair<const char*, DialogUnderTest (*)()> dialogs[] = { { "WriteConfirm", makeWriteConfirm },
                                                                      { "DragWriteConfirm", makeDragWriteConfirm } };

    for (const auto& [dialogName, make] : dialogs)
    {
        for (const auto& [answerName, answer, expected] : cases)
        {
            SCOPED_TRACE (std::string (dialogName) + ": " + answerName);
            LaunchedDialog launched (make());
            auto* peer = launched.window->getPeer();
            ASSERT_NE (peer, nullptr);

            pumpMessages (20);

            switch (answer)
            {
                case Answer::replace:
                    launched.replaceButton->triggerClick();
                    break;
                case Answer::cancel:
                    launched.cancelButton->triggerClick();
                    break;
                // This case and the next go in through the peer, where the window system's own
                // events arrive, so the window's close and Escape handling is exercised too.
                case Answer::closeWindow:
                    peer->handleUserClosingWindow();
                    break;
                case Answer::escapeKey:
                    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
                    break;
            }

            EXPECT_EQ (launched.waitForResult(), std::optional<int> (expected));
        }
    }
}
