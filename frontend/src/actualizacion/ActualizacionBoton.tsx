// Not drawn in this build yet.
export default function ActualizacionBoton() {
  return null;
}
