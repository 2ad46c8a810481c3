export function WorkspacePage() {
  return <div className="min-h-screen bg-(--background)" />;
}
