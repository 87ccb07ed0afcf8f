// A STEP file of separate boxes written by the kernel's own STEP writer,
// for import tests: each box is [[x0, y0, z0], [x1, y1, z1]] in millimetres.
export function stepOfBoxes(kernel, boxes) {
  const oc = kernel.oc;
  const made = [];
  const keep = (o) => (made.push(o), o);
  try {
    const builder = keep(new oc.TopoDS_Builder());
    const compound = keep(new oc.TopoDS_Compound());
    builder.MakeCompound(compound);
    for (const [a, b] of boxes) {
      builder.Add(compound, keep(keep(new oc.BRepPrimAPI_MakeBox(keep(new oc.gp_Pnt(...a)), keep(new oc.gp_Pnt(...b)))).Solid()));
    }
    const writer = keep(new oc.STEPControl_Writer());
    writer.Transfer(compound, oc.STEPControl_StepModelType.STEPControl_AsIs, true, keep(new oc.Message_ProgressRange()));
    writer.Write('/boxes.step');
    const bytes = oc.FS.readFile('/boxes.step');
    oc.FS.unlink('/boxes.step');
    return bytes;
  } finally {
    made.reverse().forEach((o) => o.delete());
  }
}
