// movrel-cli.conf: the settings of the runs in one program directory, for a scheduled run that
// names nothing on its command line. Each line is "key = value", a key being one of
// movrel-cli's long options without its "--", so that every option of a run is a setting too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movrel {

inline constexpr char kCliConfigFileName[] = "movrel-cli.conf";

// What --init writes: the settings explained, every one commented out, so that a run does
// what it does without the file until the owner edits it.
std::string CliConfigTemplate();

// The arguments that `text`, the file at `path`, stands for: "key = value" is --key=value,
// "key = yes" is --key and "key = no" nothing; "#" starts a comment line. A relative path of
// log or log-if-exists is taken from the file's directory. Nothing, with `error` naming the
// file and the line, when a line is not a setting of a run.
std::optional<std::vector<std::string>> ConfigArguments(std::string_view text,
                                                        const std::filesystem::path& path,
                                                        std::string& error);

// `config`, less each option that `command_line` gives too (--log and --log-if-exists count
// as one: the command line's logs replace the file's), then `command_line`.
std::vector<std::string> WithCommandLine(const std::vector<std::string>& config,
                                         const std::vector<std::string>& command_line);

}  // namespace movrel
