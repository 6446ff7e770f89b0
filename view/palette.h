#pragma once

/// The window's colours as "#RRGGBB", each named by how it looks.
namespace korvane::palette {

// Surfaces
inline constexpr const char kWhite[] = "#FFFFFF";
inline constexpr const char kMistGrey[] = "#F5F7FB"; // the page behind the cards
inline constexpr const char kSnowGrey[] = "#F8FAFC"; // fields, boxes inside cards
inline constexpr const char kPaleSlate[] = "#F1F5F9";
inline constexpr const char kCloudGrey[] = "#EEF2F7";
inline constexpr const char kPaleIndigo[] = "#EEF2FF"; // what is chosen, pressed or active

// Text and lines
inline constexpr const char kInk[] = "#101828";
inline constexpr const char kSlate[] = "#344054";
inline constexpr const char kGreySlate[] = "#667085";
inline constexpr const char kSilverGrey[] = "#D0D5DD"; // outlines
inline constexpr const char kLightGrey[] = "#E5E7EB";  // chart grid lines
inline constexpr const char kPaleGrey[] = "#E4E7EC";   // empty gauge tracks, disabled buttons

// Accents
inline constexpr const char kBlueViolet[] = "#5B5CF0";
inline constexpr const char kDarkBlueViolet[] = "#3E3FCE";
inline constexpr const char kCrimson[] = "#DC2626";
inline constexpr const char kDarkCrimson[] = "#B91C1C";

// Verdicts, and their pale tile backgrounds
inline constexpr const char kGreen[] = "#12B76A";
inline constexpr const char kAmber[] = "#F59E0B";
inline constexpr const char kRed[] = "#EF4444";
inline constexpr const char kMintWhite[] = "#F0FDF4";
inline constexpr const char kCreamWhite[] = "#FFF7ED";
inline constexpr const char kRoseWhite[] = "#FEF2F2";

// Bar fills: life cools from green, temperature warms from sky blue.
inline constexpr const char kPaleGreen[] = "#BBF7D0";
inline constexpr const char kPaleYellow[] = "#FEF3C7";
inline constexpr const char kPaleSky[] = "#BAE6FD";
inline constexpr const char kPaleOrange[] = "#FED7AA";
inline constexpr const char kPaleRed[] = "#FECACA";

} // namespace korvane::palette
