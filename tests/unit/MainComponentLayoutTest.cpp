/*
 * Pins down the main window's content as it stands right after construction: the position,
 * stacking order and visibility of its children, its first texts and fonts, and a rough look at
 * the painted result. A derived struct makes the component's members reachable, and each test
 * builds a fresh instance, so no state passes between tests. No window is opened; painting goes
 * through a snapshot.
 */
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace
{
/** Opens the window's content for inspection; behaves exactly like the shipped component. */
struct InspectableMainComponent final : public MainComponent
{
    using MainComponent::backgroundImage;
    using MainComponent::connectionLabel;
    using MainComponent::deviceCombo;
    using MainComponent::devListLabel;
    using MainComponent::exportButton;
    using MainComponent::importButton;
    using MainComponent::phraseCombo;
    using MainComponent::progressLabel;
    using MainComponent::readButton;
    using MainComponent::refreshButton;
    using MainComponent::statusLabel;
    using MainComponent::versionLabel;
    using MainComponent::wavListLabel;
    using MainComponent::writeButton;
};

// One row of the layout table. The child is looked up by a function because the table holds no
// pointers into a particular component; a lambda without captures converts to this plain function
// pointer.
struct ChildCase
{
    const char* name;
    juce::Component* (*find) (InspectableMainComponent&);
    // Relative to the main component, whose top-left corner is (0, 0).
    juce::Rectangle<int> bounds;
    bool visible;
};
} // namespace

TEST (MainComponentLayout, ChildrenSitWhereTheWindowDesignPutsThem)
{
    InspectableMainComponent component;
    // The background image is expected to fill exactly this area, so a wrong size stops the test
    // before the children are compared.
    ASSERT_EQ (component.getWidth(), 621);
    ASSERT_EQ (component.getHeight(), 385);

    // The row number is also the child index, so a child added or moved in the component needs its
    // row at the same place here. Two pairs share a rectangle: readButton with exportButton at x =
    // 124, and writeButton with importButton at x = 323. At the start the export and import
    // buttons are the visible ones of each pair.
    const ChildCase cases[] = {
        { "backgroundImage", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.backgroundImage.get();
          },
          { 0, 0, 621, 385 },
          true },
        { "connectionLabel", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.connectionLabel.get();
          },
          { 17, 85, 588, 46 },
          true },
        { "statusLabel", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.statusLabel.get();
          },
          { 0, 136, 621, 46 },
          true },
        { "deviceCombo", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.deviceCombo.get();
          },
          { 8, 248, 554, 24 },
          false },
        { "refreshButton", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.refreshButton.get();
          },
          { 33, 15, 83, 46 },
          false },
        { "wavListLabel", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.wavListLabel.get();
          },
          { 8, 280, 150, 24 },
          false },
        { "phraseCombo", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.phraseCombo.get();
          },
          { 8, 312, 554, 24 },
          false },
        { "devListLabel", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.devListLabel.get();
          },
          { 8, 216, 150, 24 },
          false },
        { "writeButton", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.writeButton.get();
          },
          { 323, 262, 174, 31 },
          false },
        { "readButton", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.readButton.get();
          },
          { 124, 262, 174, 31 },
          false },
        { "progressLabel", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.progressLabel.get();
          },
          { 155, 188, 310, 8 },
          true },
        { "versionLabel", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.versionLabel.get();
          },
          { 0, 354, 199, 31 },
          true },
        { "exportButton", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.exportButton.get();
          },
          { 124, 262, 174, 31 },
          true },
        { "importButton", [] (InspectableMainComponent& c) -> juce::Component*
          {
              return c.importButton.get();
          },
          { 323, 262, 174, 31 },
          true },
    };

    // An extra or missing child fails here, before the loop matches rows to children by index.
    ASSERT_EQ (component.getNumChildComponents(), (int) std::size (cases));

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& expected = cases[i];
        auto* child = expected.find (component);
        SCOPED_TRACE (expected.name);

        // Creation order is the order from back to front.
        EXPECT_EQ (component.getChildComponent (i), child);
        EXPECT_EQ (child->getBounds(), expected.bounds);
        // This is the child's own visibility flag, so it can be true although the component is not
        // on screen.
        EXPECT_EQ (child->isVisible(), expected.visible);
    }
}

TEST (MainComponentLayout, ShowsItsInitialTexts)
{
    // Nothing is called on the component before the checks, so these are the texts its
    // construction leaves behind.
    InspectableMainComponent component;

    EXPECT_EQ (component.connectionLabel->getText(), "Pedal not connected");
    EXPECT_EQ (component.statusLabel->getText(), "");
    // The version is written out in full, so this line has to change along with the text the
    // component shows.
    EXPECT_EQ (component.versionLabel->getText(), "Version: 1.1.0");
    EXPECT_EQ (component.exportButton->getButtonText(), "Export WAV file from pedal");
    EXPECT_EQ (component.importButton->getButtonText(), "Import playback to pedal");
    EXPECT_FLOAT_EQ (component.connectionLabel->getFont().getHeight(), 28.0f);
    EXPECT_FLOAT_EQ (component.versionLabel->getFont().getHeight(), 12.0f);
    EXPECT_TRUE (component.exportButton->isEnabled());
}

TEST (MainComponentLayout, SnapshotShowsTheArtworkTextsAndProgressTrack)
{
    InspectableMainComponent component;
    // The progress track occupies (155, 188, 310, 8), so the pixel checked at (310, 192) is
    // halfway along it on the middle row. An exact match with the track colour also means that no
    // bar reaches that point at the start.
    const auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);

    // White ground of the artwork in the top-left corner.
    EXPECT_EQ (snapshot.getPixelAt (4, 4).getBrightness() > 0.95f, true);

    // The progress track is drawn dark across its whole width at the middle row.
    EXPECT_EQ (snapshot.getPixelAt (310, 192), juce::Colour (0xff333333));

    // Dark text pixels appear inside the connection line.
    auto darkPixels = 0;

    // The ranges are the bounds of connectionLabel: 85 + 46 = 131 and 17 + 588 = 605.
    for (int y = 85; y < 131; ++y)
        for (int x = 17; x < 605; ++x)
            if (snapshot.getPixelAt (x, y).getBrightness() < 0.4f)
                ++darkPixels;

    // A minimum count, not an exact image, leaves room for differences between typefaces.
    EXPECT_GT (darkPixels, 200);
}
