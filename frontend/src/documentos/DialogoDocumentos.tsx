// Not drawn in this build yet.
export default function DialogoDocumentos() {
  return null;
}
