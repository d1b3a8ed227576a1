/*
 * Checks how the main window follows pedals that arrive, leave, stay silent, answer slowly or may
 * not be opened, and how its queries share a pedal with a running job. Tests set up a virtual
 * pedal with chosen faults, cause a device change, and pump the message loop until the window or
 * the pedal's record shows the expected state. The record is the evidence for order and timing:
 * which commands were sent, which reads failed, and how far a query had got when something else
 * happened. Where a test counts traffic from a certain moment, it clears the record just before
 * it.
 */
#include "ScopedDeniedAccess.h"
#include "UiTestFixture.h"
#include "protocol/CommandPacket.h"

#include <chrono>
#include <optional>

namespace
{
using namespace std::chrono_literals;

class ConnectionTest : public UiTestFixture
{
protected:
    /** Waits until the pedal has seen this many reads time out or be cancelled: queries that got no answer. */
    bool waitForUnansweredReads (VirtualPedal& pedal, size_t count)
    {
        // The count is made afresh from the record on each poll, so it covers everything since the
        // record was last cleared, not since this call.
        return pumpUntil ([&]
                          {
                              // In a USB endpoint address the top bit means device to host, so
                              // 0x81 is the pedal's reply endpoint. A status other than zero there
                              // means a read that did not complete normally.
                              size_t unanswered = 0;

                              for (const auto& transfer : pedal.getRecord (false).transfers)
                                  if (transfer.endpoint == 0x81 && transfer.status != 0)
                                      ++unanswered;

                              return unanswered >= count;
                          });
    }

    // Counts commands sent, answered or not, so a query still waiting for its reply is already
    // included.
    static size_t countCommands (const PedalRecord& record, PedalCommandKind kind)
    {
        return (size_t) std::count_if (record.commands.begin(), record.commands.end(), [kind] (const PedalCommandRecord& command)
                                       {
                                           return command.opcode == (std::uint32_t) kind;
                                       });
    }
};

//==============================================================================
TEST_F (ConnectionTest, FollowsThePedalAsItIsPluggedInAndOut)
{
    PedalWavInfo info;
    info.recordCount = 3;
    // The last argument leaves the pedal unplugged, so the window starts with nothing attached.
    // The 5 is the number that getIdentifier turns into the expected selection below.
    auto& pedal = addPedal (info, 5, false);
    auto& component = createWindow();

    EXPECT_EQ (component.getConnectionText(), "Pedal not connected");
    // The two texts differ by one word. "Pedal not connected" is what a new window shows; "Pedal
    // is not connected" comes once the window has looked and found none. Waiting for the second
    // ensures the plug below is seen as an arrival and not as part of the first look.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));
    EXPECT_TRUE (component.areCommandButtonsDisabled());
    EXPECT_TRUE (component.getPhraseItems().isEmpty());

    pedal.plug();
    // Waits for the text and the buttons together, so the checks that follow do not catch the
    // window halfway through its update.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is connected" && component.areCommandButtonsEnabled();
                            }));
    EXPECT_EQ (component.getPhraseItems(), juce::StringArray ({ "record 0", "record 1", "record 2" }));
    EXPECT_EQ (component.getSelectedPhraseIndex(), 0);
    EXPECT_EQ (component.getSelectedIdentifier(), getIdentifier (5));

    pedal.unplug();
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));
    EXPECT_TRUE (component.areCommandButtonsDisabled());
    EXPECT_TRUE (component.getSelectedIdentifier().isEmpty());

    // The second arrival shows that nothing from the first connection is left to get in the way:
    // the phrase list fills with three items again.
    pedal.plug();
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is connected" && component.areCommandButtonsEnabled();
                            }));
    EXPECT_EQ (component.getPhraseItems().size(), 3);

    // Plugging in and out is normal use, so it must leave neither a message box nor a status text.
    EXPECT_TRUE (getOpenMessageBoxes().empty());
    EXPECT_TRUE (component.getStatusText().isEmpty());
}

TEST_F (ConnectionTest, ChoosesAndQueriesTheOtherPedalWhenTheChosenOneIsUnplugged)
{
    // The slot counts differ so that the length of the phrase list tells which pedal the window
    // has queried. If the one with four slots is chosen and unplugged, the list must shrink from 4
    // items to 2.
    PedalWavInfo fourSlots;
    fourSlots.recordCount = 4;
    PedalWavInfo twoSlots;
    twoSlots.recordCount = 2;

    auto& pedalAt5 = addPedal (fourSlots, 5);
    auto& pedalAt6 = addPedal (twoSlots, 6);
    auto& component = createConnectedWindow();
    ASSERT_EQ (component.getNumListedDevices(), 2);

    // The test does not rely on which of the two pedals the window picks first. It reads the
    // choice and names the pedals "chosen" and "other" from it.
    const auto chosenAt5 = component.getSelectedIdentifier() == getIdentifier (5);
    ASSERT_TRUE (chosenAt5 || component.getSelectedIdentifier() == getIdentifier (6));

    auto& chosen = chosenAt5 ? pedalAt5 : pedalAt6;
    auto& other = chosenAt5 ? pedalAt6 : pedalAt5;
    const auto otherIdentifier = getIdentifier (chosenAt5 ? 6 : 5);
    const auto otherSlots = (int) other.getWavInfo().recordCount;
    EXPECT_EQ (component.getPhraseItems().size(), (int) chosen.getWavInfo().recordCount);

    // Removes earlier queries to this pedal, so the WavInfo count at the end proves that it was
    // asked after the switch.
    other.clearRecord();
    chosen.unplug();

    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getSelectedIdentifier() == otherIdentifier && component.getPhraseItems().size() == otherSlots;
                            }));
    EXPECT_EQ (component.getConnectionText(), "Pedal is connected");
    EXPECT_TRUE (component.areCommandButtonsEnabled());
    EXPECT_EQ (component.getNumListedDevices(), 1);
    EXPECT_GE (countCommands (other.getRecord (false), PedalCommandKind::wavInfo), 1u);
}

//==============================================================================
struct SlotCountCase
{
    std::uint32_t recordCount;
    // Kept apart from recordCount because the list stops at 1000 items, however many slots the
    // pedal claims.
    int expectedItems;
};

class SlotCountTest : public ConnectionTest,
                      public ::testing::WithParamInterface<SlotCountCase>
{
};

TEST_P (SlotCountTest, AnyAnsweringPedalCountsAsConnected)
{
    PedalWavInfo info;
    info.recordCount = GetParam().recordCount;
    addPedal (info);
    auto& component = createConnectedWindow();

    EXPECT_EQ (component.getConnectionText(), "Pedal is connected");
    EXPECT_TRUE (component.areCommandButtonsEnabled());

    const auto items = component.getPhraseItems();
    ASSERT_EQ (items.size(), GetParam().expectedItems);

    // Numbering starts at 0: five slots end at "record 4" and the capped list at "record 999". A
    // pedal with no slots has no first or last item to compare.
    if (! items.isEmpty())
    {
        EXPECT_EQ (items[0], "record 0");
        EXPECT_EQ (items[items.size() - 1], "record " + juce::String (GetParam().expectedItems - 1));
    }
}

// A pedal with no slots at all is still there; one that claims billions is capped, not listed for ever.
INSTANTIATE_TEST_SUITE_P (Counts,
                          SlotCountTest,
                          ::testing::Values (SlotCountCase { 0, 0 }, SlotCountCase { 5, 5 }, SlotCountCase { 0xFFFFFFFFu, 1000 }));

//==============================================================================
TEST_F (ConnectionTest, APedalThatDoesNotAnswerIsNotShownAsConnected)
{
    auto& pedal = addPedal ({}, 5, false);
    // Makes the pedal leave DevInfo unanswered. It is set before plugging in, so even the first
    // query meets it.
    pedal.setReplyFault (PedalCommandKind::devInfo, { true });
    auto& component = createWindow();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));

    pedal.plug();

    // The arrival queries the pedal once, which resets the port of a pedal that does not answer and asks
    // it once more; the selection the window makes itself asks nothing more.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return countCommands (pedal.getRecord (false), PedalCommandKind::devInfo) >= 2;
                            }));
    // Two queries are awaited first; the further 1500 ms then give an unwanted third one time to
    // appear before the count is checked for exactly two.
    pumpFor (1500);
    const auto record = pedal.getRecord (false);
    EXPECT_EQ (countCommands (record, PedalCommandKind::devInfo), 2u);
    EXPECT_EQ (record.resets, 1);

    EXPECT_EQ (component.getConnectionText(), "Pedal is not connected");
    EXPECT_TRUE (component.areCommandButtonsDisabled());
    EXPECT_TRUE (component.getPhraseItems().isEmpty());
    EXPECT_TRUE (component.getStatusText().isEmpty());
    EXPECT_TRUE (getOpenMessageBoxes().empty());
}

TEST_F (ConnectionTest, APedalThisUserMayNotOpenNamesTheRuleThatLetsItIn)
{
    const juce::String hint ("Access to the pedal denied: install Wavelift's udev rule");
    auto& pedal = addPedal();
    // Keeps hold of the window beyond the inner block, because the same window must recover once
    // access is allowed again.
    TestMainComponent* deniedWindow = nullptr;

    {
        // The denial lasts until this object leaves the block. The window therefore has to be
        // created inside it, and the recovery is checked outside.
        ScopedDeniedAccess denial (*bus, pedal);
        // If access cannot really be denied here, the test stops at once, as the window would
        // simply connect and the hint would never come.
        ASSERT_TRUE (denial.isInPlace()) << "cannot make the pedal's node one that this process may not open";

        auto& component = createWindow();
        deniedWindow = &component;
        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    return component.getStatusText() == hint;
                                }));
        EXPECT_EQ (component.getConnectionText(), "Pedal is not connected");
        EXPECT_TRUE (component.areCommandButtonsDisabled());
        EXPECT_TRUE (component.getPhraseItems().isEmpty());
        EXPECT_TRUE (getOpenMessageBoxes().empty());
        EXPECT_EQ (pedal.getRecord (false).commands.size(), 0u) << "nothing reached the pedal";
    }

    // With access granted (the rule in place, and udev's trigger telling of the change) the hint goes.
    auto& component = *deniedWindow;
    // The pedal was plugged in all along, so there is no arrival to react to. The test delivers
    // the device notification itself to make the window look again.
    component.usbDeviceChanged (juce::ZelkLibUSBManager::devNodesChanged);
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is connected" && component.areCommandButtonsEnabled();
                            }));
    EXPECT_TRUE (component.getStatusText().isEmpty());
}

TEST_F (ConnectionTest, APedalThatFallsSilentKeepsTheWindowAsItWas)
{
    auto& pedal = addPedal();
    auto& component = createConnectedWindow();
    const auto infoBefore = component.getWavInfo();

    pedal.clearRecord();
    // The fault is set only after the window has connected, so the pedal answered once and then
    // stopped. Unlike a pedal that never answered, this one must keep its connected state and its
    // slot information.
    pedal.setReplyFault (PedalCommandKind::wavInfo, { true });
    component.usbDeviceChanged (juce::ZelkLibUSBManager::devNodesChanged);

    // The failed read proves that the query was made and got no reply. The 200 ms after it let the
    // window deal with that result; without them, the checks could pass simply because nothing had
    // been handled yet.
    ASSERT_TRUE (waitForUnansweredReads (pedal, 1));
    pumpFor (200);

    EXPECT_EQ (component.getConnectionText(), "Pedal is connected");
    EXPECT_TRUE (component.areCommandButtonsEnabled());
    EXPECT_TRUE (component.getWavInfo() == infoBefore);
    EXPECT_TRUE (component.getStatusText().isEmpty());
    EXPECT_TRUE (getOpenMessageBoxes().empty());
}

//==============================================================================
TEST_F (ConnectionTest, TheWindowGoesOnWhileAPedalKeepsItsQueryWaiting)
{
    auto& pedal = addPedal ({}, 5, false);
    pedal.setReplyFault (PedalCommandKind::wavInfo, { true });
    auto& component = createWindow();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));

    pedal.plug();
    // DevInfo is still answered, so the query gets as far as WavInfo and then hangs there. Seeing
    // that command in the record marks the start of the wait.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return countCommands (pedal.getRecord (false), PedalCommandKind::wavInfo) == 1;
                            }));

    // The query now waits a second for a reply that never comes; the message loop must not.
    auto messageHandled = false;
    juce::MessageManager::callAsync ([&messageHandled]
                                     {
                                         messageHandled = true;
                                     });
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return messageHandled;
                            }));
    // 0x01 is the endpoint for sending commands. The newest transfer being that send, and not a
    // read on 0x81, shows that the reply was still awaited when the message was handled.
    EXPECT_EQ (pedal.getRecord (false).transfers.back().endpoint, 0x01) << "the WavInfo read had already ended";

    ASSERT_TRUE (waitForUnansweredReads (pedal, 1));
    pumpFor (200);
    EXPECT_EQ (component.getConnectionText(), "Pedal is not connected");
    EXPECT_TRUE (component.areCommandButtonsDisabled());
}

TEST_F (ConnectionTest, APedalSlowToGiveItsNameIsListedWhileTheWindowGoesOn)
{
    auto& pedal = addPedal ({}, 5, false);
    pedal.setNameDelay (1s);
    auto& component = createWindow();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));

    // Cleared just before plugging in, so controlTransfers counts from the arrival and its first
    // value of 1 means the first name request.
    pedal.clearRecord();
    pedal.plug();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return pedal.getRecord (false).controlTransfers >= 1;
                            }));

    // Listing the pedal reads its name strings, each now a second late; the message loop must not wait
    // for them.
    std::optional<int> requestsWhenHandled;
    juce::MessageManager::callAsync ([&]
                                     {
                                         // The count is taken inside the message itself. Reading
                                         // it after the pump could include requests made since,
                                         // and would not show when the message ran.
                                         requestsWhenHandled = pedal.getRecord (false).controlTransfers;
                                     });
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return requestsWhenHandled.has_value();
                            }));
    EXPECT_EQ (*requestsWhenHandled, 1) << "the message waited for the pedal's names";

    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is connected" && component.areCommandButtonsEnabled();
                            }));
    // Shows that more requests did follow, so the value of 1 above was a listing in progress and
    // not one already finished.
    EXPECT_GT (pedal.getRecord (false).controlTransfers, 1);
}

TEST_F (ConnectionTest, AJobStartedWhileAQueryTalksToThePedalWaitsForIt)
{
    auto& pedal = addPedal ({}, 5, false);
    const auto phrase = makePhraseBytes (3 * 4096);
    pedal.setSlot (0, phrase);
    auto& component = createWindow();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));

    // The 400 ms delay holds the query open after its WavInfo command has been sent, which gives
    // the export a moment to start in the middle of it.
    PedalReplyFault slowReply;
    slowReply.delayMs = 400;
    pedal.setReplyFault (PedalCommandKind::wavInfo, slowReply);
    pedal.plug();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return countCommands (pedal.getRecord (false), PedalCommandKind::wavInfo) == 1;
                            }));

    const auto destination = getTestFolder().getChildFile ("phrase.wav");
    // The start is accepted although the pedal is busy: a query makes a job wait, whereas a
    // running job makes a second job fail.
    ASSERT_TRUE (component.startExport (0, destination));
    ASSERT_TRUE (waitForJobToEnd());

    std::vector<std::uint32_t> opcodes;
    for (const auto& command : pedal.getRecord (false).commands)
        opcodes.push_back (command.opcode);

    // The first two commands are the window's query and the last three are the export. Any mixing
    // of the two exchanges would change this order.
    const std::vector<std::uint32_t> queryThenJob { opDevInfo, opWavInfo, opDevInfo, opWavInfo, opReadWavData };
    EXPECT_EQ (opcodes, queryThenJob);
    EXPECT_EQ (readFileBytes (destination), phrase);
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Export successful" && component.getConnectionText() == "Pedal is connected"
                                       && component.areCommandButtonsEnabled();
                            }));
}

//==============================================================================
TEST_F (ConnectionTest, ADeviceChangeDuringAJobQueriesOnlyAfterTheJob)
{
    auto& pedal = addPedal();
    const auto phrase = makePhraseBytes (8 * 4096);
    pedal.setSlot (0, phrase);

    // At 150 ms for each block, the transfer of these 32768 bytes leaves time for a second pedal
    // to arrive and be listed before the job ends.
    PedalDataPhaseFault slowBlocks;
    slowBlocks.delayPerBlockMs = 150;
    pedal.setDataPhaseFault (PedalDataDirection::toHost, slowBlocks);

    auto& component = createConnectedWindow();
    pedal.clearRecord();

    const auto destination = getTestFolder().getChildFile ("phrase.wav");
    ASSERT_TRUE (component.startExport (0, destination));
    // Waits for the data to start flowing, by which time the job has sent all three of its
    // commands. The check for three below then has a fixed value to compare with.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return ! pedal.getRecord (false).readPhases.empty();
                            }));

    // A second pedal arrives while the first one sends its phrase: the window re-reads the list and
    // wants to ask its chosen pedal again, which must wait until the job has let go of it.
    auto& newcomer = addPedal ({}, 6);
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getNumListedDevices() == 2;
                            }));
    // The new pedal is listed by now; this gives a query that failed to wait for the job time to
    // show up as a fourth command.
    pumpFor (150);

    EXPECT_EQ (pedal.getRecord (false).commands.size(), 3u) << "a query interleaved with the job's exchange";
    ASSERT_TRUE (component.isJobRunning()) << "the job ended before the notification was handled, or was broken by it";

    ASSERT_TRUE (waitForJobToEnd());
    // The job itself accounts for one WavInfo, so the second is the postponed query, sent after
    // the job let go of the pedal.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return countCommands (pedal.getRecord (false), PedalCommandKind::wavInfo) == 2;
                            }));

    const auto record = pedal.getRecord (false);
    ASSERT_EQ (record.readPhases.size(), 1u);
    EXPECT_TRUE (record.readPhases[0].complete);
    EXPECT_EQ (readFileBytes (destination), phrase);
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Export successful" && component.areCommandButtonsEnabled();
                            }));
    // The newcomer is listed but not chosen, so the selection stays with the first pedal and the
    // second one is never sent a command.
    EXPECT_EQ (component.getSelectedIdentifier(), getIdentifier (5));
    EXPECT_TRUE (newcomer.getRecord (false).commands.empty());
}
} // namespace
