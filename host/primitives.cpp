// Stub until this file's owner lands it.
