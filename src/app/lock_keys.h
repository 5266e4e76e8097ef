#pragma once

// Whether the keyboard's Caps, Num or Scroll Lock light is on. Read from the kernel's LED
// class where it is visible; false when the state cannot be known.
bool IsCapsLockOn();
bool IsNumLockOn();
bool IsScrollLockOn();
