/*
 * Turns per-frame voice decisions into per-sample gains. addFrame() works out each frame's end
 * gain from the one-frame lookahead and pushes a segment, placed in host output samples, that
 * ramps from the previous end gain to the new one. fill() walks the played samples, drops segments
 * that have ended into gainAtPlayed and interpolates within the head segment. notOpen counts
 * queued segments below 1 at either end, so fill() can skip writing when everything is open.
 * prepare() must run first, since push() and pop() wrap modulo the ring's size.
 */
#include "VoiceGate.h"

#include <algorithm>

void VoiceGate::prepare (int maxQueuedFrames)
{
    // At least one slot, so the modulo in push() and pop() never divides by zero.
    ring.assign ((size_t) std::max (1, maxQueuedFrames), Segment{});
    reset (0, 0);
}

void VoiceGate::reset (std::int64_t firstSample, int newShift) noexcept
{
    head = count = notOpen = 0;
    played = 0;
    queued = firstSample;
    shift = newShift;
    gainAtPlayed = decided = 0.0f;
    holdLeft = 0;
    nextIsVoice = false;
}

void VoiceGate::startOpen() noexcept
{
    // Only while nothing is queued; queued segments already carry their own ramp from 0.
    if (count == 0)
        gainAtPlayed = decided = 1.0f;
}

void VoiceGate::copyFrom (const VoiceGate& other) noexcept
{
    if (other.ring.size() != ring.size())
        return;

    std::copy (other.ring.begin(), other.ring.end(), ring.begin());
    head = other.head;
    count = other.count;
    notOpen = other.notOpen;
    played = other.played;
    queued = other.queued;
    shift = other.shift;
    gainAtPlayed = other.gainAtPlayed;
    decided = other.decided;
    holdLeft = other.holdLeft;
    nextIsVoice = other.nextIsVoice;
}

void VoiceGate::addFrame (float probability, float threshold, int holdFrames, int numQueued) noexcept
{
    // Last call's judgement, which describes the frame being queued now.
    const bool thisIsVoice = nextIsVoice;
    nextIsVoice = threshold <= 0.0f || probability >= threshold;

    const float from = decided;

    if (nextIsVoice)
    {
        decided = 1.0f;
        holdLeft = std::max (0, holdFrames);
    }
    else if (thisIsVoice)
    {
        decided = 1.0f;
    }
    else if (holdLeft > 0)
    {
        --holdLeft;
    }
    else
    {
        // Each unvoiced frame past the hold lowers the gain by 0.2, so 1 reaches 0 after five
        // frames.
        decided = std::max (0.0f, decided - 1.0f / releaseFrames);
    }

    const std::int64_t start = queued + shift;
    queued += numQueued;
    // With queued 0, shift 30 and numQueued 480, the segment covers samples 30 up to 510.
    push ({ start, queued + shift, from, decided });
}

void VoiceGate::push (const Segment& segment) noexcept
{
    // Full only if the engine queued more than it was sized for: the oldest
    // frame's gain is then decided at once.
    if (count == (int) ring.size())
    {
        // The dropped segment's end gain stands in for everything before the new head.
        gainAtPlayed = ring[(size_t) head].to;
        pop();
    }

    ring[(size_t) ((head + count) % (int) ring.size())] = segment;
    ++count;
    notOpen += (segment.from < 1.0f || segment.to < 1.0f) ? 1 : 0;
}

void VoiceGate::pop() noexcept
{
    const auto& oldest = ring[(size_t) head];
    notOpen -= (oldest.from < 1.0f || oldest.to < 1.0f) ? 1 : 0;
    head = (head + 1) % (int) ring.size();
    --count;
}

float VoiceGate::gainAt (std::int64_t sample) const noexcept
{
    if (count == 0)
        return gainAtPlayed;

    const auto& s = ring[(size_t) head];

    if (sample < s.start)
        return gainAtPlayed;

    // A frame that queued no samples gives its end gain at once.
    if (s.end <= s.start)
        return s.to;

    // From 0 to 1 over samples 30 to 510, sample 270 gets 0.5.
    return s.from + (s.to - s.from) * (float) (sample - s.start) / (float) (s.end - s.start);
}

bool VoiceGate::fill (float* gains, int numSamples) noexcept
{
    // Every gain here is 1, but played still advances and ended segments are still dropped, so
    // later calls stay in step.
    if (notOpen == 0 && gainAtPlayed >= 1.0f)
    {
        played += numSamples;

        while (count > 0 && ring[(size_t) head].end <= played)
        {
            gainAtPlayed = ring[(size_t) head].to;
            pop();
        }

        return false;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto sample = played + i;

        while (count > 0 && ring[(size_t) head].end <= sample)
        {
            gainAtPlayed = ring[(size_t) head].to;
            pop();
        }

        gains[i] = gainAt (sample);
    }

    played += numSamples;
    return true;
}
