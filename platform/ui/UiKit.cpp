// The small widget kit: bindings, environment values and upward reports.
namespace platform::ui {
} // namespace platform::ui
