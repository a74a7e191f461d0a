// The settings dialogs' tables against themselves: a row added without its write, or shown
// without its read, would never reach the controller or show a value nobody read.

#include "resources/settings_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

const SettingsTable* const tables[] = {&pressureTable, &o2SettingsTable, &governorTable, &scheduleTable};

bool inAny(const std::vector<RegisterBlock>& blocks, int reference)
{
    return std::any_of(blocks.begin(), blocks.end(),
                       [reference](const RegisterBlock& b) { return b.holds(reference); });
}

TEST(SettingsTables, EveryFieldIsWrittenOnceAndShowsARegisterReadBeforeOpening)
{
    // Read as the governor dialog opens, not before: the field is there only when that read
    // succeeds.
    const std::set<int> readAsTheDialogOpens = {registerRef("ic_speed_gain")};
    for (const SettingsTable* table : tables) {
        std::set<int> controls;
        for (const SettingsField& field : table->fields) {
            SCOPED_TRACE(std::string(table->title) + ": " + std::string(field.label));
            EXPECT_TRUE(controls.insert(field.controlId).second) << "one control, one field";
            const auto writes = std::count_if(table->writes.begin(), table->writes.end(),
                                              [&](const SettingsWrite& w) { return w.block.holds(field.reference); });
            EXPECT_EQ(writes, 1);
            for (const int firmware : {139, 140, 400, 440, 462, 463, 600, 605, 720}) {
                if (firmware < std::max(field.sinceFirmware, table->needsFirmware) ||
                    readAsTheDialogOpens.contains(field.reference))
                    continue;
                std::vector<RegisterBlock> read = readsBeforeOpening(*table, firmware);
                read.push_back(table->supportProbe);
                // Where the controller has no calibration timer the dialog shows a default.
                const bool shownByDefault =
                    field.reference == registerRef("cal_timer_start") && firmware < firmware::calibrationTimer;
                EXPECT_TRUE(inAny(read, field.reference) || shownByDefault) << "firmware " << firmware;
            }
        }
    }
}

TEST(SettingsTables, ReadsFollowTheFirmware)
{
    // Before the governor block existed the O2 dialog reads only its first ten registers.
    EXPECT_EQ(readsBeforeOpening(o2SettingsTable, 139),
              (std::vector<RegisterBlock>{registerSpan("stroke_gain", "min_pressure"),
                                          registerSpan("warmup_timer_start", "02_sp_used")}));
    EXPECT_EQ(readsBeforeOpening(o2SettingsTable, 720),
              (std::vector<RegisterBlock>{registerSpan("stroke_gain", "min_pressure"), governorBlock,
                                          registerSpan("cal_timer_start", "afr_factor"),
                                          registerSpan("dither_period", "press_dither_period")}));
}

} // namespace
