#pragma once
// What the echoscope object asks of the device parameter window. The window implements it and
// hands itself to the echoscope; without it the echoscope runs on defaults.
#include <cstdint>

class trebo_window_hooks {
public:
    virtual ~trebo_window_hooks() = default;
    // Reads the controller's information into paraset and the window before a device mode
    // starts; the start continues only on true.
    virtual bool get_mcinfo() = 0;
    // The "async double shot" box is enabled and ticked.
    virtual bool double_shot() const = 0;
    // Statistics refresh after a fetch; called only while the window is visible.
    virtual bool window_visible() const = 0;
    virtual void messung_anzeigen(int32_t anzin) = 0;
    // The device's knobs decide (schalterset 1): the window's trigger choice follows the device.
    virtual void set_trigger_choice(uint8_t triggerset) = 0;
};
