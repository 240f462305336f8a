/*
 * Supplies the editor's colour scheme and draws each plain horizontal slider as a grey rounded
 * background, a coloured part up to the thumb and a round thumb on top, while the corner resizer
 * is left undrawn. getSliderThumbRadius sets both the thumb's size and how far the track is inset
 * from each end, so drawLinearSlider reads it rather than a size of its own.
 */
#include "RNNDenoiserLookAndFeel.h"

#include "Palette.h"

juce::LookAndFeel_V4::ColourScheme RNNDenoiserLookAndFeel::getEditorColourScheme()
{
    return { Palette::offWhite, Palette::lightGrey, Palette::lightGrey,
             Palette::darkBlue, Palette::nearBlack, Palette::accentBlue,
             Palette::accentBlue, Palette::accentBlue, Palette::nearBlack };
}

int RNNDenoiserLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // Half the smaller side: a slider 200 by 20 gets a radius of 10, so the thumb spans the
    // slider's full height.
    return juce::jmin (slider.getWidth() / 2, slider.getHeight() / 2);
}

void RNNDenoiserLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float sliderPos,
                                               float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Bar styles return here, so nothing at all is drawn for them.
    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
        return;

    const auto r = (float) getSliderThumbRadius (slider);
    const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::TwoValueHorizontal
                         || style == juce::Slider::ThreeValueHorizontal;
    // About a third of the slider's cross size: a slider 20 high gets a track about 6.4 thick.
    const float thickness = 0.31845f * (float) (horizontal ? height : width);

    // Only the plain horizontal style is designed; nothing in the editor uses the others.
    if (style != juce::Slider::LinearHorizontal)
        return;

    const auto w = (float) slider.getWidth();
    const auto h = (float) slider.getHeight();
    const auto top = h / 2.0f - thickness / 2.0f;

    auto track = slider.findColour (juce::Slider::trackColourId, false);
    auto thumb = slider.findColour (juce::Slider::thumbColourId, false);

    // Out of use, the blue turns grey; under the mouse the thumb lightens, as the switch does.
    if (! slider.isEnabled())
        track = thumb = Palette::lightGrey.darker (0.3f);
    else if (slider.isMouseOverOrDragging())
        thumb = thumb.brighter (0.4f);

    g.setColour (slider.findColour (juce::Slider::backgroundColourId, false));
    // The background runs from r to w - r, so at either end of its travel the thumb covers the
    // track's end; a corner radius of half the thickness rounds the ends fully.
    g.fillRoundedRectangle (r, top, w - 2.0f * r, thickness, thickness / 2.0f);

    // sliderPos is the thumb's centre, from r to w - r.
    g.setColour (track);
    // With w 200, r 10 and sliderPos 60, the filled part runs from 10 to 60, 50 wide; at the
    // minimum it is zero wide.
    g.fillRoundedRectangle (r, top, sliderPos - r, thickness, thickness / 2.0f);

    g.setColour (thumb);
    g.fillEllipse (sliderPos - r, h / 2.0f - r, 2.0f * r, 2.0f * r);
}

void RNNDenoiserLookAndFeel::drawCornerResizer (juce::Graphics&, int, int, bool, bool)
{
}
