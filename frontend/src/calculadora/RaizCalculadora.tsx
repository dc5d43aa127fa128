// The calculator window's root.
export default function RaizCalculadora() {
  return <section className="h-full bg-surface" />;
}
