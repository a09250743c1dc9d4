#pragma once
// How users, moderators and linked servers hear of what the state model changes on its own.

// Fills in every entry of StateNotify (state/notify.h).
void RegisterStateNotify();
