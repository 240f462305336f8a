/*
 * Keeps one launcher shared by every link button, draws each button's text in a colour that
 * follows its enabled and mouse state, and on a click opens its address through that launcher, or
 * the default browser when none is set.
 */
#include "HyperlinkButton.h"

#include <atomic>

namespace Tavrik
{
namespace
{
// Atomic, so a launcher stored on one thread is read whole by a click on another.
std::atomic<HyperlinkButton::BrowserLauncher> browserLauncher { nullptr };
}

void HyperlinkButton::setBrowserLauncher (BrowserLauncher launcher) noexcept
{
    browserLauncher = launcher;
}

HyperlinkButton::HyperlinkButton()
    : juce::Button (juce::String())
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

HyperlinkButton::~HyperlinkButton() = default;

void HyperlinkButton::setURL (const juce::URL& newURL)
{
    url = newURL;
    // The tooltip shows the address without its query parameters.
    setTooltip (newURL.toString (false));
}

void HyperlinkButton::setFont (const juce::Font& newFont, bool resizeToMatchComponentHeight, juce::Justification justificationType)
{
    font = newFont;
    resizeFont = resizeToMatchComponentHeight;
    justification = justificationType;
    repaint();
}

juce::Font HyperlinkButton::getFontToUse() const
{
    // With resizing on, a button 20 high draws its text 14 high.
    return resizeFont ? font.withHeight ((float) getHeight() * 0.7f) : font;
}

juce::Colour HyperlinkButton::getTextColourToUse (bool isMouseOver, bool isButtonDown) const
{
    // True searches the parents too, so a colour set on an enclosing component reaches the link.
    const auto colour = findColour (juce::HyperlinkButton::textColourId, true);

    if (! isEnabled())
        return colour.withMultipliedAlpha (0.4f);

    // Pressing darkens far more than hovering alone.
    if (isMouseOver)
        return colour.darker (isButtonDown ? 1.3f : 0.4f);

    return colour;
}

void HyperlinkButton::colourChanged()
{
    repaint();
}

void HyperlinkButton::clicked()
{
    // A button with no address ignores clicks.
    if (url.toString (false).isEmpty())
        return;

    if (auto* launcher = browserLauncher.load())
        launcher (url);
    else
        url.launchInDefaultBrowser();
}

void HyperlinkButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    g.setColour (getTextColourToUse (isMouseOver, isButtonDown));
    g.setFont (getFontToUse());
    // The text is inset one pixel at each side and always centred vertically, whatever vertical
    // flags the justification holds.
    g.drawFittedText (getButtonText(), juce::Rectangle<int> (1, 0, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight())),
                      justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred, 1, 0.0f);
}
} // namespace Tavrik
