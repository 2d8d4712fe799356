// The Orvane host interface: what a plug-in sees of the host application and its scene.
//
// Everything here reads the host's one current scene (orvane::Scene::current(), host/scene.h) at
// the scene's current time. Function sets attach to a node or a DAG path and read it; they never
// own it. Conventions: matrices use row vectors (p' = p * M, translation in row 3); angles returned
// by function sets are radians; film apertures are inches, focal lengths millimetres.
#pragma once

#include "host/animation.h"
#include "host/dag.h"
#include "host/file_translator.h"
#include "host/function_sets.h"
#include "host/matrix.h"
#include "host/nodes.h"
#include "host/plugin.h"
#include "host/selection.h"
#include "host/strings_time.h"
