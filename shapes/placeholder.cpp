// Intentionally empty until this folder's sources land.
