#pragma once

#include <cstdint>
#include <vector>

/** Mutes what RNNoise does not judge to be voice, on one channel's denoised
    stream, without delaying it further.

    RNNoise's own delay is one frame: the probability it returns for a frame
    judges audio that comes out of the next call. So when a frame's audio is
    queued for playing, the gate already knows whether the frame after it is
    voice, and opens across the queued frame: fully open by the first sample
    of the voice, a 10 ms ramp that clips no syllable and costs no latency.
    After the last voiced frame it stays open for the hold, then fades out
    over 50 ms. It starts closed.

    Gains are decided per frame and played per host sample: each queued frame
    leaves a segment (where it starts and ends among the host's output
    samples, and the gain at either end) that fill() reads back as the
    samples play, lined up with the audio whatever the host's rate.

    prepare() allocates; everything else runs on the audio thread. */
class VoiceGate
{
public:
    static constexpr int releaseFrames = 5;

    /** Room for the frames that can be queued ahead of the playing sample at once. */
    void prepare (int maxQueuedFrames);

    /** Closed, nothing queued; the first frame's audio will start playing at
        firstSample, and every frame's audio plays shift samples after its
        place in the queue (the converter back to the host's rate delays it). */
    void reset (std::int64_t firstSample, int shift) noexcept;

    /** Opens a gate that has queued nothing since its reset: a stream that
        starts with the gate off has nothing to open. */
    void startOpen() noexcept;

    /** A frame was denoised: numQueued host samples of the previous frame's
        audio were queued, and `probability` judges the frame queued next.
        A threshold of 0 takes every frame for voice. */
    void addFrame (float probability, float threshold, int holdFrames, int numQueued) noexcept;

    /** Writes the gains of the next numSamples played samples and moves on,
        or, when all of them are 1, writes nothing and returns false. */
    bool fill (float* gains, int numSamples) noexcept;

    float getGain() const noexcept { return gainAtPlayed; }

    /** Takes the other gate's state whole, for a channel that joins another's stream. */
    void copyFrom (const VoiceGate& other) noexcept;

private:
    struct Segment
    {
        std::int64_t start = 0, end = 0;
        float from = 0.0f, to = 0.0f;
    };

    void push (const Segment& segment) noexcept;
    void pop() noexcept;
    float gainAt (std::int64_t sample) const noexcept;

    std::vector<Segment> ring;
    int head = 0;
    int count = 0;
    int notOpen = 0;            // queued segments with a gain below 1 at either end

    std::int64_t played = 0;    // host samples played so far
    std::int64_t queued = 0;    // host samples queued so far, before the shift
    int shift = 0;
    float gainAtPlayed = 0.0f;  // before the first queued segment, and after the last
    float decided = 0.0f;       // the gain at the end of the last queued frame
    int holdLeft = 0;
    bool nextIsVoice = false;
};
