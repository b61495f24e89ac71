/*
 * Parses sway's JSON tree, walks it to the focused node and copies that node's identity into a
 * FrontmostApp. Malformed text, missing keys and values of the wrong type become nullopt or unset
 * fields through checks before each read, not through exceptions.
 */
#include "platform/wayland/sway_tree.h"

#include <nlohmann/json.hpp>

namespace platform::wayland {
namespace {

using nlohmann::json;

std::optional<std::string> text_at(const json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

// Depth-first, with a node tested before its children; the first focused one met is returned as a
// pointer into the tree, which must outlive it. The root is depth 0, and depth 64 is still
// searched but 65 is not.
const json* find_focused(const json& node, int depth) {
    if (!node.is_object() || depth > SWAY_TREE_MAX_DEPTH) return nullptr;
    if (auto f = node.find("focused"); f != node.end() && f->is_boolean() && f->get<bool>()) return &node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        auto list = node.find(children);
        if (list == node.end() || !list->is_array()) continue;
        for (const auto& child : *list) {
            if (const json* found = find_focused(child, depth + 1)) return found;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<FrontmostApp> focused_window_in_sway_tree(std::string_view text) {
    const json tree = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (tree.is_discarded()) return std::nullopt;
    const json* node = find_focused(tree, 0);
    if (node == nullptr) return std::nullopt;
    // Workspaces and outputs take focus too when they are empty; only views have a pid.
    auto type = text_at(*node, "type");
    if (!type || (*type != "con" && *type != "floating_con")) return std::nullopt;
    FrontmostApp app;
    app.app_id = text_at(*node, "app_id");
    app.name = text_at(*node, "name");
    if (auto pid = node->find("pid"); pid != node->end() && pid->is_number_integer() && pid->get<std::int64_t>() > 0)
        app.pid = pid->get<std::int64_t>();
    if (auto props = node->find("window_properties"); props != node->end() && props->is_object()) {
        app.app_class = text_at(*props, "class");
        app.app_instance = text_at(*props, "instance");
    }
    // A title alone does not identify a window; since text_at() drops empty strings, a blank app
    // id or class does not count either.
    if (!app.app_id && !app.app_class && !app.pid) return std::nullopt;
    return app;
}

}  // namespace platform::wayland
