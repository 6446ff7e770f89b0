#include "engine/config/config_document.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/platform/json_file.h"
#include "engine/smartctl/smartctl.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>

namespace korvane {
namespace {

// The parts between any of `separators`, stripped, empty ones dropped.
std::vector<std::string> split_stripped(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (std::string part = trim(text.substr(start, end - start)); !part.empty())
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Adds a member the object does not hold yet, without the look along its members a plain insert makes (a
// file of many members would cost their square).
void append_member(Json& object, const std::string& key, Json value) {
    object.get_ref<Json::object_t&>().Json::object_t::Container::emplace_back(key, std::move(value));
}

// `fresh` (the form's document or one of its sections) laid over `stored`: stored members keep their
// order, a member both hold becomes `merge_member(key, stored value, form's value)`, and members only the
// form holds follow the member they follow in `fresh` (or lead, when nothing does).
Json merge_into_stored(const Json& stored, const Json& fresh,
                       const std::function<Json(const std::string&, const Json&, const Json&)>& merge_member) {
    Json merged = Json::object();
    // The members only the form holds that come right after `after` in its tree (from its start for none).
    const auto add_fresh_run = [&](const std::string* after) {
        auto it = fresh.begin();
        if (after)
            it = std::next(fresh.find(*after));
        for (; it != fresh.end() && !stored.contains(it.key()); ++it)
            append_member(merged, it.key(), it.value());
    };
    add_fresh_run(nullptr);
    for (const auto& [key, value] : stored.items()) {
        if (!fresh.contains(key)) {
            append_member(merged, key, value);
            continue;
        }
        append_member(merged, key, merge_member(key, value, fresh[key]));
        add_fresh_run(&key);
    }
    return merged;
}

// The form's device lines; a line naming a stored device object keeps that object (its type and protocol).
Json merge_devices(const Json& stored, const Json& fresh) {
    if (!stored.is_array())
        return fresh;
    Json merged = Json::array();
    for (const Json& line : fresh) {
        const auto match = std::find_if(stored.begin(), stored.end(), [&](const Json& entry) {
            return entry.is_object() && entry.contains("name") && entry["name"].is_string() &&
                   trim(entry["name"].get<std::string>()) == line.get<std::string>();
        });
        merged.push_back(match != stored.end() ? *match : line);
    }
    return merged;
}

const Json& section_of(const Json& document, const ConfigField& field) {
    return field.section().empty() ? document : section_or_empty(document, field.section());
}

const Json& member_of(const Json& document, const ConfigField& field) {
    return json_at(section_of(document, field), {field.key()});
}

// A number as the form shows it: whole numbers in decimal (a float that is one too), texts as they are;
// `fallback` for anything else.
std::string shown_number(const Json& value, std::string_view fallback) {
    if (value.is_number_integer() || value.is_number_unsigned() ||
        (value.is_number_float() && std::isfinite(value.get<double>()) && value.get<double>() == std::trunc(value.get<double>())))
        return std::to_string(*to_int(value));
    if (value.is_number_float())
        return display_text(value);
    if (value.is_string())
        return value.get<std::string>();
    return std::string(fallback);
}

// What an entry field shows for a stored member (null when missing).
std::string shown_text(const ConfigField& field, const Json& value) {
    switch (field.kind) {
    case FieldKind::Number: return shown_number(value, field.fallback);
    case FieldKind::Limit: return shown_number(value, ""); // not judged
    case FieldKind::Addresses: return is_set(value) ? join_addresses(value) : std::string(field.fallback);
    case FieldKind::Devices: return devices_to_text(value);
    case FieldKind::Stamp: return is_set(value) ? display_text(value) : "-";
    default: return is_set(value) ? display_text(value) : std::string(field.fallback);
    }
}

// The value a new file holds for a member.
Json default_value(const ConfigField& field) {
    switch (field.kind) {
    case FieldKind::Flag: return field.default_flag();
    case FieldKind::Number:
    case FieldKind::Limit: return *field.default_number();
    case FieldKind::Addresses:
    case FieldKind::Devices: return field.fallback.empty() ? Json::array() : Json::array({field.fallback});
    default: return field.fallback;
    }
}

// A whole number field (see parse_whole_number); `when_empty` for a blank text. The error names the form
// field and the text.
std::int64_t whole_number(const std::string& text, std::int64_t when_empty, const ConfigField& field) {
    if (trim(text).empty())
        return when_empty;
    if (const auto value = parse_whole_number(text))
        return *value;
    throw KorvaneError(fmt::format("{}: 정수로 바꿀 수 없는 값입니다: '{}'", field.error_name(), text));
}

// The member a form field writes; null for a limit left blank (not judged), nothing for a blank field that
// is left out of the file.
std::optional<Json> written_value(const ConfigField& field, const FormValues& form) {
    if (field.kind == FieldKind::Flag) {
        if (field.has(kOmittedAtDefault) && form.flag(field.path) == field.default_flag())
            return std::nullopt;
        return Json(form.flag(field.path));
    }
    const std::string& text = form[field.path];
    const std::string stripped = trim(text);
    switch (field.kind) {
    case FieldKind::Number: {
        const std::int64_t number = field.in_range(whole_number(text, *field.default_number(), field));
        if (field.has(kOmittedAtDefault) && number == *field.default_number())
            return std::nullopt;
        return number;
    }
    case FieldKind::Limit: {
        const auto number = stripped.empty() ? std::nullopt : std::optional(whole_number(text, 0, field));
        // Above its maximum a limit stands for its default, as the check reads it.
        if (number && field.max && *number > *field.max && field.default_number())
            return Json(*field.default_number());
        if (number && (!field.min || *number >= *field.min) && (!field.max || *number <= *field.max))
            return Json(*number);
        return field.has(kNotInNewFile) ? std::nullopt : std::optional(Json());
    }
    case FieldKind::Addresses: return split_addresses(text);
    case FieldKind::Devices: return split_stripped(text, "\r\n");
    default:
        if (field.has(kOmittedAtDefault) && (stripped.empty() || stripped == field.fallback))
            return std::nullopt;
        if (field.has(kBlankIsDefault) && stripped.empty())
            return Json(field.fallback);
        return Json(field.has(kKeepSpaces) ? text : stripped);
    }
}

// The form's whole document in the schema's order; file paths, which the form does not show, at their
// defaults. A section written only once filled in is left out while it holds its defaults, unless
// `every_section`.
Json form_document(const FormValues& form, bool every_section) {
    Json document = Json::object();
    Json defaults = Json::object();
    for (const ConfigField& field : config_schema()) {
        if (!field.on_form() && field.kind != FieldKind::Path)
            continue;
        std::optional<Json> value = field.on_form() ? written_value(field, form) : default_value(field);
        if (!value)
            continue;
        // A blank sender is the user name.
        if (field.path == "smtp.from_addr" && value->get_ref<const std::string&>().empty())
            value = trim(form["smtp.username"]);
        if (field.section().empty()) {
            document[std::string(field.path)] = std::move(*value);
            continue;
        }
        const std::string section(field.section());
        if (field.has(kSectionWhenFilled))
            defaults[section][std::string(field.key())] = default_value(field);
        document[section][std::string(field.key())] = std::move(*value);
    }
    if (!every_section)
        for (const auto& [section, unfilled] : defaults.items())
            if (document[section] == unfilled)
                document.erase(section);
    return document;
}

// The on-form members left out of the file when blank.
void remove_blank_optional_members(Json& document, const FormValues& form,
                                   const std::function<bool(const ConfigField&)>& applies) {
    for (const ConfigField& field : config_schema()) {
        if (!field.on_form() || !field.has(kNotInNewFile) || !applies(field) || written_value(field, form))
            continue;
        if (!field.section().empty() && !document.contains(field.section()))
            continue;
        if (Json& section = field.section().empty() ? document : document[std::string(field.section())]; section.is_object()) {
            section.erase(std::string(field.key()));
            // A section that held only this member goes with it (a missing section reads as an empty one).
            if (section.empty() && !field.section().empty())
                document.erase(std::string(field.section()));
        }
    }
}

// The sections of the schema, in order.
std::vector<std::string_view> schema_sections() {
    std::vector<std::string_view> sections;
    for (const ConfigField& field : config_schema())
        if (!field.section().empty() && std::find(sections.begin(), sections.end(), field.section()) == sections.end())
            sections.push_back(field.section());
    return sections;
}

} // namespace

FileLock lock_config_file(const std::filesystem::path& path) {
    auto lock_path = path;
    lock_path += ".lock";
    constexpr auto wait = std::chrono::seconds(10);
    auto lock = FileLock::acquire(lock_path, wait);
    if (!lock)
        throw KorvaneError(fmt::format("다른 프로그램이 설정 파일을 {}초 동안 쓰고 있어 저장하지 못했습니다: {}", wait.count(),
                                       utf8_text(path)));
    return std::move(*lock);
}

void save_config_file(const std::filesystem::path& path, const Json& document) {
    // The scheduled check may read the file through the link; replacing the link would leave it behind.
    const auto target =
        std::filesystem::is_symlink(std::filesystem::symlink_status(path)) ? std::filesystem::weakly_canonical(path) : path;
    std::error_code ec;
    const auto status = std::filesystem::status(target, ec);
    using std::filesystem::perms;
    if (std::filesystem::is_regular_file(status) &&
        (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
        throw KorvaneError(fmt::format("설정 파일이 읽기 전용이어서 저장하지 않았습니다: {}\n"
                                       "파일의 읽기 전용 속성을 해제한 뒤 다시 저장해 주세요.",
                                       utf8_text(target)));
    // Passwords, keys, tokens and web hook addresses are for the owner's eyes only.
    const auto schema = config_schema();
    const bool holds_secret = std::any_of(schema.begin(), schema.end(), [&](const ConfigField& field) {
        return field.has(kPrivate) && is_set(member_of(document, field));
    });
    save_json_file(target, document, holds_secret);
}

std::string preset_smtp_host() { return KORVANE_PRESET_SMTP_HOST; }

std::string preset_recipient() { return KORVANE_PRESET_RECIPIENT; }

Json build_default_config() {
    Json config = Json::object();
    for (const ConfigField& field : config_schema()) {
        if (field.has(kNotInNewFile) || field.has(kSectionWhenFilled))
            continue;
        Json& place = field.section().empty() ? config : config[std::string(field.section())];
        place[std::string(field.key())] = default_value(field);
    }
    // A new file has always held the Kakao section after logging; the form writes the channels together.
    Json kakao = std::move(config["kakao"]);
    config.erase("kakao");
    Json last = std::move(config["desktop_notify"]);
    config.erase("desktop_notify");
    config["kakao"] = std::move(kakao);
    config["desktop_notify"] = std::move(last);
    return config;
}

std::vector<std::string> read_address_list(const Json& value) {
    if (value.is_string())
        return {value.get<std::string>()};
    std::vector<std::string> addresses;
    if (value.is_array())
        for (const Json& entry : value)
            addresses.push_back(display_text(entry));
    return addresses;
}

std::vector<std::string> split_addresses(std::string_view text) { return split_stripped(text, ",;\r\n"); }

std::string join_addresses(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    std::string joined;
    if (value.is_array()) {
        for (const Json& entry : value) {
            const std::string address = entry.is_null() ? std::string() : trim(display_text(entry));
            if (!address.empty())
                joined += (joined.empty() ? "" : ", ") + address;
        }
    }
    return joined;
}

std::string devices_to_text(const Json& value) {
    if (!value.is_array())
        return {};
    std::vector<std::string> lines;
    for (const Json& entry : value) {
        if (entry.is_string()) {
            lines.push_back(entry.get<std::string>());
        } else if (entry.is_object()) {
            const Json& name = json_at(entry, {"name"});
            if (is_set(name))
                lines.push_back(trim(display_text(name)));
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

FormValues::FormValues() {
    for (const ConfigField& field : config_schema()) {
        if (!field.on_form())
            continue;
        if (field.kind == FieldKind::Flag)
            flags_.emplace(field.path, field.default_flag());
        else
            texts_.emplace(field.path, shown_text(field, Json()));
    }
}

std::string& FormValues::operator[](std::string_view path) {
    const auto found = texts_.find(path);
    if (found == texts_.end())
        throw std::out_of_range("no text field " + std::string(path));
    return found->second;
}

const std::string& FormValues::operator[](std::string_view path) const { return const_cast<FormValues&>(*this)[path]; }

bool& FormValues::flag(std::string_view path) {
    const auto found = flags_.find(path);
    if (found == flags_.end())
        throw std::out_of_range("no check box " + std::string(path));
    return found->second;
}

bool FormValues::flag(std::string_view path) const { return const_cast<FormValues&>(*this).flag(path); }

FormValues apply_config_to_form(const Json& document) {
    FormValues form;
    for (const ConfigField& field : config_schema()) {
        if (!field.on_form())
            continue;
        if (field.kind == FieldKind::Flag)
            form.flag(field.path) = read_flag(section_of(document, field), field.key(), field.default_flag());
        else
            form[field.path] = shown_text(field, member_of(document, field));
    }
    return form;
}

Json collect_config_from_form(const FormValues& form, const Json& stored) {
    Json config = form_document(form, false);
    if (!stored.is_object())
        return config;
    // A section the file holds is written even when it is back at its defaults.
    const Json every_section = form_document(form, true);
    for (const auto& [section, value] : every_section.items())
        if (!config.contains(section) && stored.contains(section))
            config[section] = value;

    Json merged = merge_into_stored(stored, config, [](const std::string& section, const Json& old, const Json& fresh) {
        if (section == "devices")
            return merge_devices(old, fresh);
        if (!old.is_object() || !fresh.is_object())
            return fresh;
        return merge_into_stored(old, fresh, [&](const std::string& member, const Json& old_value, const Json& value) {
            // The form shows no file paths: a stored one stays.
            const auto& field = config_field(section + "." + member);
            return field.kind == FieldKind::Path ? old_value : value;
        });
    });
    // A blanked field turns its check off: the stored value goes too.
    remove_blank_optional_members(merged, form, [](const ConfigField&) { return true; });
    return merged;
}

std::vector<std::string> members_the_form_cannot_show(const Json& document) {
    std::vector<std::string> names;
    if (const Json& devices = json_at(document, {"devices"}); !devices.is_null() && !devices.is_array())
        names.push_back("devices");
    for (const std::string_view section : schema_sections()) {
        const Json& value = json_at(document, {section});
        if (!value.is_null() && !value.is_object()) {
            names.emplace_back(section);
            continue;
        }
        for (const ConfigField& field : config_schema()) {
            if (field.section() != section || !field.on_form() || !value.contains(field.key()))
                continue;
            const Json& stored = value[std::string(field.key())];
            const bool number = field.kind == FieldKind::Number || field.kind == FieldKind::Limit;
            const bool odd = field.kind == FieldKind::Addresses ? !(stored.is_array() || stored.is_string() || stored.is_null())
                             : number ? !(stored.is_number() || stored.is_string() || stored.is_null() || stored.is_boolean())
                                      : stored.is_structured();
            if (odd)
                names.emplace_back(field.path);
        }
    }
    return names;
}

Json merge_form_changes(const FormValues& form, const FormValues& shown, const Json& on_disk) {
    // Only the changed fields are converted, so a value the user left alone never stops a save.
    FormValues probe;
    std::vector<const ConfigField*> changed;
    for (const ConfigField& field : config_schema()) {
        if (!field.on_form())
            continue;
        const bool differs = field.kind == FieldKind::Flag ? form.flag(field.path) != shown.flag(field.path)
                                                           : form[field.path] != shown[field.path];
        if (!differs)
            continue;
        if (field.kind == FieldKind::Flag)
            probe.flag(field.path) = form.flag(field.path);
        else
            probe[field.path] = form[field.path];
        changed.push_back(&field);
    }
    if (changed.empty())
        return on_disk;
    probe["smtp.username"] = form["smtp.username"]; // a blank sender is the user name
    const Json fresh = form_document(probe, true);
    const auto is_changed = [&](std::string_view section, std::string_view key) {
        return std::any_of(changed.begin(), changed.end(),
                           [&](const ConfigField* field) { return field->section() == section && field->key() == key; });
    };

    // The form's tree cut to the members that change or that the file holds, which places the new ones.
    const auto cut = [&](const Json& tree, std::string_view section, const Json& stored) {
        Json kept = Json::object();
        for (const auto& [key, value] : tree.items()) {
            const bool is_section = section.empty() && value.is_object();
            if (is_section || is_changed(section, key) || (stored.is_object() && stored.contains(key)))
                append_member(kept, key, value);
        }
        return kept;
    };
    Json wanted = cut(fresh, "", on_disk);
    for (auto& [key, value] : wanted.items())
        if (value.is_object())
            value = cut(value, key, json_at(on_disk, {key}));
    for (auto it = wanted.begin(); it != wanted.end();)
        it = it->is_object() && it->empty() && !on_disk.contains(it.key()) ? wanted.erase(it) : std::next(it);

    Json merged = merge_into_stored(on_disk, wanted, [&](const std::string& key, const Json& stored, const Json& value) {
        if (!value.is_object())
            return !is_changed("", key) ? stored : key == "devices" ? merge_devices(stored, value) : value;
        if (!stored.is_object() && value.empty())
            return stored; // of another kind, and nothing in it was edited
        const Json& base = stored.is_object() ? stored : Json::object();
        return merge_into_stored(base, value, [&](const std::string& member, const Json& old, const Json& fresh_value) {
            return is_changed(key, member) ? fresh_value : old;
        });
    });
    // A blanked field turns its check off: the stored value goes too.
    remove_blank_optional_members(merged, form,
                                  [&](const ConfigField& field) { return is_changed(field.section(), field.key()); });
    return merged;
}

} // namespace korvane
