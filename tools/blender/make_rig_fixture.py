"""Writes the rigged, animated GLB fixture of the rig reader's tests.

Run headless (Blender 3.4):

    blender -b --factory-startup --python-exit-code 1 \
        --python tools/blender/make_rig_fixture.py -- tests/gltf/fixtures/rigged.glb

The scene is built from nothing so the file depends only on this script and
the Blender version: a four-bone armature (root > spine > head, spine > arm),
a low-poly body skinned to it by explicit vertex groups, one material, and
three actions exported as three animations: Wave (arm, 1 s), Nod (head,
0.5 s) and Bounce (root location, 0.75 s) at 24 frames per second.
"""
import math
import sys

import bmesh
import bpy
from mathutils import Euler, Vector

FPS = 24


def output_path():
    argv = sys.argv
    if "--" not in argv or argv.index("--") + 1 >= len(argv):
        raise SystemExit("usage: blender -b --python make_rig_fixture.py -- out.glb")
    return argv[argv.index("--") + 1]


def clear_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    # Keys start at frame 0 so that clip times start at 0 s.
    scene.frame_start = 0
    scene.frame_end = 24
    return scene


def make_armature(scene):
    data = bpy.data.armatures.new("RigData")
    rig = bpy.data.objects.new("Rig", data)
    scene.collection.objects.link(rig)
    bpy.context.view_layer.objects.active = rig
    bpy.ops.object.mode_set(mode="EDIT")
    bones = {}
    for name, head, tail, parent in [
        ("root", (0, 0, 0), (0, 0, 0.3), None),
        ("spine", (0, 0, 0.3), (0, 0, 1.0), "root"),
        ("head", (0, 0, 1.0), (0, 0, 1.3), "spine"),
        ("arm", (0.15, 0, 0.9), (0.6, 0, 0.9), "spine"),
    ]:
        bone = data.edit_bones.new(name)
        bone.head = Vector(head)
        bone.tail = Vector(tail)
        if parent:
            bone.parent = bones[parent]
        bones[name] = bone
    bpy.ops.object.mode_set(mode="OBJECT")
    return rig


def bone_for(co):
    if co.x > 0.16:
        return "arm"
    if co.z < 0.3:
        return "root"
    if co.z <= 1.0:
        return "spine"
    return "head"


def make_body(scene, rig):
    mesh = bpy.data.meshes.new("BodyMesh")
    bm = bmesh.new()
    rings = [0.0, 0.3, 0.6, 0.9, 1.1, 1.3]
    sides = 8
    verts = []
    for z in rings:
        ring = []
        for k in range(sides):
            a = 2 * math.pi * k / sides
            ring.append(bm.verts.new((0.15 * math.cos(a), 0.15 * math.sin(a), z)))
        verts.append(ring)
    for r in range(len(rings) - 1):
        for k in range(sides):
            k2 = (k + 1) % sides
            bm.faces.new((verts[r][k], verts[r][k2], verts[r + 1][k2], verts[r + 1][k]))
    bm.faces.new(list(reversed(verts[0])))
    bm.faces.new(verts[-1])
    # The arm: a box from the body's side to the hand.
    arm = bmesh.ops.create_cube(bm, size=1.0)["verts"]
    bmesh.ops.scale(bm, vec=(0.42, 0.08, 0.08), verts=arm)
    bmesh.ops.translate(bm, vec=(0.39, 0, 0.9), verts=arm)
    bm.to_mesh(mesh)
    bm.free()
    mesh.materials.append(make_material())

    body = bpy.data.objects.new("Body", mesh)
    scene.collection.objects.link(body)
    groups = {name: body.vertex_groups.new(name=name) for name in ("root", "spine", "head", "arm")}
    for v in mesh.vertices:
        groups[bone_for(v.co)].add([v.index], 1.0, "REPLACE")
    body.parent = rig
    modifier = body.modifiers.new("Armature", "ARMATURE")
    modifier.object = rig
    return body


def make_material():
    mat = bpy.data.materials.new("Body")
    mat.use_nodes = True
    bsdf = mat.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (0.8, 0.35, 0.2, 1.0)
    bsdf.inputs["Metallic"].default_value = 0.0
    bsdf.inputs["Roughness"].default_value = 0.5
    return mat


def key_rotation(rig, bone, frames_and_eulers):
    pose = rig.pose.bones[bone]
    pose.rotation_mode = "QUATERNION"
    for frame, euler in frames_and_eulers:
        pose.rotation_quaternion = Euler(euler).to_quaternion()
        pose.keyframe_insert("rotation_quaternion", frame=frame)


def key_location(rig, bone, frames_and_locations):
    pose = rig.pose.bones[bone]
    for frame, loc in frames_and_locations:
        pose.location = Vector(loc)
        pose.keyframe_insert("location", frame=frame)


def make_action(rig, name, keyer):
    rig.animation_data_create()
    action = bpy.data.actions.new(name)
    rig.animation_data.action = action
    keyer()
    rig.animation_data.action = None
    for pose in rig.pose.bones:
        pose.location = (0, 0, 0)
        pose.rotation_quaternion = (1, 0, 0, 0)
    # One NLA track per action, so that the exporter writes each as its own
    # animation named after the track.
    track = rig.animation_data.nla_tracks.new()
    track.name = name
    track.strips.new(name, int(action.frame_range[0]), action)
    return action


def main():
    out = output_path()
    scene = clear_scene()
    rig = make_armature(scene)
    make_body(scene, rig)
    deg = math.radians
    make_action(rig, "Wave", lambda: key_rotation(rig, "arm", [
        (0, (0, 0, 0)), (6, (0, 0, deg(40))), (12, (0, 0, 0)), (18, (0, 0, deg(-40))), (24, (0, 0, 0))]))
    make_action(rig, "Nod", lambda: key_rotation(rig, "head", [
        (0, (0, 0, 0)), (6, (deg(30), 0, 0)), (12, (0, 0, 0))]))
    make_action(rig, "Bounce", lambda: key_location(rig, "root", [
        (0, (0, 0, 0)), (9, (0, 0.2, 0)), (18, (0, 0, 0))]))
    bpy.ops.export_scene.gltf(
        filepath=out,
        export_format="GLB",
        export_animations=True,
        export_nla_strips=True,
        export_skins=True,
        export_yup=True,
        export_texcoords=True,
        export_normals=True,
        export_materials="EXPORT",
    )


main()
