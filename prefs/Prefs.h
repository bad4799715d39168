#pragma once

// The typed preferences store: everything a user of `Prefs` needs.
//
// A key names a value in a user-defaults suite (the standard suite unless another is given):
//
//     static const Prefs::Key<QString> path(QStringLiteral("svgoExecutablePath"), QString());
//     path.set(QStringLiteral("/usr/bin/svgo"));   // or Prefs::set(path, ...)
//     QString p = path.get();                       // or Prefs::get(path)
//
// Texts, flags, numbers, dates, byte blocks, and optionals, lists and text-keyed maps of them are
// stored as they are. Other types declare how they are stored:
//
//     template <> struct Prefs::Serializable<Profile> : Prefs::DefaultSerializable<Profile> {};
//
// `DefaultSerializable` picks the bridge from what the type offers: a `platform::JsonCoder`
// (stored as compact JSON text with sorted keys), a `Prefs::RawRepresentable` (with JSON coding:
// the quoted raw value; marked `Prefs::preferRawRepresentable`: the bare raw value), a
// `platform::ArchiveClassName` (a keyed archive), or the collection traits.
//
// Views use `Prefs::Pref<T>` (value, binding, announcements on the GUI thread) and
// `Prefs::Toggle`; other code observes with `Prefs::observe`, `Prefs::publisher` or
// `Prefs::updates`.

#include "prefs/AnySerializable.h"
#include "prefs/Key.h"
#include "prefs/Observable.h"
#include "prefs/Observation.h"
#include "prefs/Prefs+iCloud.h"
#include "prefs/Serializable.h"
#include "prefs/Support.h"
#include "prefs/Updates.h"
