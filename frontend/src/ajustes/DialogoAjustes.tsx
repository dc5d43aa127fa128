// Not drawn in this build yet.
export default function DialogoAjustes() {
  return null;
}
