// Live values: the averaging rings, the displayed quantities and the texts.

#include "records/live_values.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A LiveValues with only the feedback and speed set. Every other field keeps its default.
LiveValues withFeedback(int o2FeedbackRaw, int engineSpeed = 0)
{
    LiveValues live;
    live.o2FeedbackRaw = o2FeedbackRaw;
    live.engineSpeed = engineSpeed;
    return live;
}

TEST(Averages, RingsAverageTheLastTenAndSixPolls)
{
    AveragingRings rings;
    // Twelve polls: the ring keeps the last ten feedback samples and the last six speeds.
    for (int poll = 1; poll <= 12; ++poll)
        rings.push(withFeedback(9000 + 100 * poll, 1000 + 10 * poll));
    // The current values handed to average match the twelfth poll.
    const LiveValues last = withFeedback(10200, 1120);
    // Here the AFR is the feedback mean times 172 divided by 100000: 172 × 9750 / 100000 = 16.77.
    rings.average(last, 172, 100000.0);
    // feedback samples 3..12: 9300..10200, mean 9750
    EXPECT_DOUBLE_EQ(rings.afrAverage(), 172 * 9750.0 / 100000.0);
    // speeds 7..12: 1070..1120, mean 1095
    EXPECT_DOUBLE_EQ(rings.speedAverage(), 1095.0);
}

TEST(Averages, RingsNotYetFullAverageTheSamplesTaken)
{
    // Each case lists its polls in order; afr and speed are the averages expected after them.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> polls; // feedback, speed
        double afr;
        double speed;
    };
    const Case cases[] = {
        {"one poll", {{10000, 1500}}, 17.2, 1500.0},
        {"three polls", {{9000, 1400}, {10000, 1500}, {11000, 1600}}, 17.2, 1500.0},
        {"the speed ring full, the feedback ring not", std::vector<std::pair<int, int>>(7, {10000, 1500}), 17.2,
         1500.0},
    };
    for (const Case& c : cases) {
        AveragingRings rings;
        for (const auto& [feedback, speed] : c.polls)
            rings.push(withFeedback(feedback, speed));
        // The last poll is passed again as the current values, as a live poll would do.
        rings.average(withFeedback(c.polls.back().first, c.polls.back().second), 172, 100000.0);
        // One poll of 10000 gives 172 × 10000 / 100000 = 17.2. Three polls with mean 10000 give
        // the same, so the divisor is the number of samples taken, not the ring's size.
        EXPECT_NEAR(rings.afrAverage(), c.afr, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(rings.speedAverage(), c.speed) << c.name;
    }
}

TEST(Averages, EdgeCasesOfTheFeedbackAndSpeed)
{
    struct Case {
        const char* name;
        int feedback;
        int speed;
        double afr;
        double speedShown;
    };
    // Ten equal samples fill the ring, so any difference from the scaled value comes from the
    // special case named, not from averaging.
    const Case cases[] = {
        {"zero feedback shows zero", 0, 0, 0.0, 0.0},
        {"30000 bypasses the average", 30000, 0, 30.0, 0.0},
        {"35000 shows its whole thousands, capped", 35000, 0, 30.0, 0.0},
        {"negative feedback shows its thousands", -2500, 0, -2.0, 0.0},
        {"negative speed shows at once", 10000, -5, 17.2, -5.0},
        {"above 30 AFR is capped", 18314, 0, 30.0, 0.0}, // 18314 x 172 / 100000 = 31.5
    };
    for (const Case& c : cases) {
        AveragingRings rings;
        for (int i = 0; i < 10; ++i)
            rings.push(withFeedback(c.feedback, c.speed));
        rings.average(withFeedback(c.feedback, c.speed), 172, 100000.0);
        EXPECT_NEAR(rings.afrAverage(), c.afr, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(rings.speedAverage(), c.speedShown) << c.name;
    }
}

TEST(Averages, SamplesAreSixteenBitSigned)
{
    AveragingRings rings;
    for (int i = 0; i < 10; ++i)
        rings.push(withFeedback(10000, 0x10000 + 1500)); // only the low 16 bits are a register value
    rings.average(withFeedback(10000, 1500), 172, 100000.0);
    EXPECT_DOUBLE_EQ(rings.speedAverage(), 1500.0);
}

TEST(DisplayedQuantities, LiveAndPlaybackDiffer)
{
    LiveValues live;
    live.o2SetPointRaw = 10000;
    live.o2FeedbackRaw = 16500;
    live.pressureFeedback = 30000;
    live.pressureSetPoint = 4500;
    live.engineSpeed = 1800;
    live.governorOutput = 4000;
    SideValues side;
    side.governorFullScale = 3200;
    side.manifoldPressure = 21500;
    AveragingRings rings;

    // The rings are empty here, so the live feedback, which is the ring average, shows 0.0 even
    // though the raw feedback is 16500.
    const DisplayedQuantities shown = displayedQuantities(live, side, rings, 172, 100000.0, DisplaySource::live);
    // Set point 10000 scaled: 172 × 10000 / 100000 = 17.2.
    EXPECT_DOUBLE_EQ(shown.o2SetPointAfr, 17.2);
    EXPECT_DOUBLE_EQ(shown.o2FeedbackAfr, 0.0) << "live feedback is the average";
    EXPECT_DOUBLE_EQ(shown.pressureFeedback, 24.0);
    EXPECT_DOUBLE_EQ(shown.pressureSetPoint, 4.5);
    // The governor output of 4000 against a full scale of 3200 is 125 %. The live display limits
    // it to 100, while playback below keeps 125.
    EXPECT_DOUBLE_EQ(shown.governorOutputPercent, 100.0);
    EXPECT_DOUBLE_EQ(shown.manifoldPressure, 21.5);

    const DisplayedQuantities played = displayedQuantities(live, side, rings, 172, 100000.0, DisplaySource::playback);
    // Playback shows the raw feedback in thousands, 16500 as 16.5, with no ring and no scaling by
    // 172.
    EXPECT_DOUBLE_EQ(played.o2FeedbackAfr, 16.5);
    EXPECT_DOUBLE_EQ(played.engineSpeed, 1800.0);
    EXPECT_DOUBLE_EQ(played.governorOutputPercent, 125.0) << "playback is not limited";

    live.pressureFeedback = -12000;
    live.governorOutput = -10;
    // A full scale of 0 must not be divided by. The live percentage shows 0 instead.
    side.governorFullScale = 0;
    const DisplayedQuantities low = displayedQuantities(live, side, rings, 172, 100000.0, DisplaySource::live);
    EXPECT_DOUBLE_EQ(low.pressureFeedback, -8.0);
    EXPECT_DOUBLE_EQ(low.governorOutputPercent, 0.0) << "no full scale shows 0 %";
}

TEST(Texts, TablesAndFallbacks)
{
    // Each pair is the text produced and the text expected.
    const std::pair<std::string, std::string> cases[] = {
        {modeText(-1), "MODE:ERROR 05"},
        {modeText(0), "MODE: STOPPED"},
        {modeText(1), "MODE: DEFAULT"},
        {modeText(2), "MODE: A/F CONTROL"},
        {modeText(7), "MODE: STOPPED"},
        {speedSourceText(1), "Speed Source: ADC"},
        {speedSourceText(2), "Speed Source: IC"},
        {speedSourceText(0), "Speed Source: 0"},
        {warmUpTimerText(42), "Warm-up Timer: 42"},
        {pickupWarningText(0), ""},
        {pickupWarningText(1), "Warning: Poor magnetic pickup signal!"},
        {pickupWarningText(3), "Warning: Poor magnetic pickup signal!"},
        {pickupWarningText(4), ""},
        {serialNumberText(21457), "KST2 Serial Nr: 21457"},
        {o2ModuleStatusText(-1), "O2 Sensor Status: Off"},
        {o2ModuleStatusText(0), "O2 Sensor Status: Normal Operation"},
        {o2ModuleStatusText(49), "O2 Sensor Status: Low voltage warning (Vbat < 10.6 V)"},
        {o2ModuleStatusText(65), "O2 Sensor Status: Warming up"},
        {o2ModuleStatusText(2989), "O2 Sensor Status: O2 Sensor inoperable"},
        {o2ModuleStatusText(99), "O2 Sensor Status: Msg - 99"},
        {commStatusText(-1), "Communication Status: Waiting for data"},
        {commStatusText(0), "Communication Status: Receiving data"},
        {commStatusText(100), "Communication Status: Playback Mode"},
        {commStatusText(3), "Communication Status: Time-out"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
}

} // namespace
